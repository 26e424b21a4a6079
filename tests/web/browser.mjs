// Debian's chromium, headless, driven by puppeteer-core; and the loopback
// server that serves the test's own page under an origin of its own.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { repo, requireDep } from './support.mjs';

const puppeteer = requireDep('puppeteer-core');

export async function launchBrowser(folder) {
  const profile = path.join(folder, 'chromium-profile');
  fs.rmSync(profile, { recursive: true, force: true });
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${profile}`];
  // A browser run as root has no sandbox to give.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, protocolTimeout: 120000 });
}

// Serves tests/web/page and the client on 127.0.0.1:port; extra: more
// files, by path, as [content, type], or in place of these.
export function pageServer(port, extra = {}) {
  const read = (file) => fs.readFileSync(path.join(repo, file));
  const files = {
    '/index.html': [read('tests/web/page/index.html'), 'text/html; charset=utf-8'],
    '/test-page.js': [read('tests/web/page/test-page.js'), 'text/javascript'],
    '/reader-client.js': [read('tools/reader-service/web/reader-client.js'), 'text/javascript'],
    ...extra,
  };
  const server = http.createServer((req, res) => {
    const file = files[req.url.split('?')[0]];
    if (!file) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': file[1], 'Cache-Control': 'no-store' });
    res.end(file[0]);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}
