// The win32 service under Wine's service control manager: install
// registers and starts it, a page reaches it and gets a card,
// reader-console --check says it is installed, running and reachable,
// uninstall stops and removes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Page, bin, freePort, repo, serviceFolder, until } from './support.mjs';

const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');
function wine(program, args) {
  return new Promise((resolve) => {
    execFile('bash', [path.join(repo, 'tools/wine-run.sh'), program, ...args], { timeout: 120000 },
      (error, stdout, stderr) => resolve({ status: error ? (error.code ?? 'killed') : 0, out: stdout + stderr }));
  });
}

test('installed under the service control manager, it serves pages, the check sees it, uninstall removes it', { timeout: 400000 }, async () => {
  const port = await freePort();
  // The service runs in its own data folder: every path it is given is whole.
  const folder = serviceFolder('windows-service');
  const log = path.join(folder, 'service.log');
  fs.writeFileSync(path.join(folder, 'config.json'), JSON.stringify({ log: { file: windowsPath(log) } }));
  fs.writeFileSync(path.join(folder, 'scenario.txt'), 'wait 1s\npresent m1 serial=0A0B0C0D\nwait 2s\nremove m1\n');
  const exe = path.join(bin, 'reader-service.exe');
  // Wine ends its services once no other program of the prefix runs: a
  // command prompt waits for the length of the test, as a desktop would.
  const desktop = spawn('bash', [path.join(repo, 'tools/wine-run.sh'), 'cmd'], { stdio: ['pipe', 'ignore', 'ignore'] });
  await wine(exe, ['uninstall']);  // a run that died half-way
  try {
    const install = await wine(exe, ['install', '--listen', String(port), '--config', windowsPath(path.join(folder, 'config.json')),
      '--scenario', windowsPath(path.join(folder, 'scenario.txt'))]);
    assert.equal(install.status, 0, install.out);
    assert.match(install.out, /installed the service ReaderDravik/);
    assert.match(install.out, /the service ReaderDravik runs/);
    const query = await wine('sc', ['query', 'ReaderDravik']);
    assert.match(query.out, /RUNNING/, query.out);

    const page = await until(async () => { try { return await Page.open(port); } catch { return null; } }, 60000, 'the service to serve');
    await page.request({ type: 'start', what: 'cards' });
    const card = await page.waitFor((m) => m.type === 'card', 60000, 'a card');
    assert.equal(card.id, '0A 0B 0C 0D');
    page.close();

    const check = await wine(path.join(bin, 'reader-console.exe'), ['--check']);
    assert.match(check.out, /ok {4}the reader service ReaderDravik is installed and running/, check.out);
    assert.match(check.out, new RegExp(`ok {4}the reader service answers on 127.0.0.1:${port}`), check.out);
    assert.match(fs.readFileSync(log, 'utf8'), /page 1 connected/);
  } finally {
    const uninstall = await wine(exe, ['uninstall']);
    assert.equal(uninstall.status, 0, uninstall.out);
    assert.match(uninstall.out, /removed the service ReaderDravik/);
  }
  const gone = await wine('sc', ['query', 'ReaderDravik']);
  assert.doesNotMatch(gone.out, /RUNNING/);
  const check = await wine(path.join(bin, 'reader-console.exe'), ['--check']);
  assert.match(check.out, /note {2}the reader service for web pages \(ReaderDravik\) is not installed/, check.out);
  assert.match(fs.readFileSync(log, 'utf8'), /stopped\n$/);
  desktop.stdin.end('exit\r\n');
  await until(() => desktop.exitCode !== null || desktop.signalCode !== null, 60000, 'the command prompt to end');
});
