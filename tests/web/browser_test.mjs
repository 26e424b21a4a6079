// The win32 service under Wine on the simulated reader, used by pages in
// Debian's chromium (headless, driven by puppeteer-core): pages of an
// allowed origin served by a loopback server of the test, a page of an
// origin that is not allowed, the service's own page, a tab closed while
// the events come, and a service restarted under an open page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, pageServer } from './browser.mjs';
import {
  expectedCards, expectedFields, freePort, personal, serviceFolder, startService, until, whitened, writeScenario,
} from './support.mjs';

const seen = (tab) => tab.evaluate(() => window.got);
const withoutSeq = (cards) => cards.map(({ type, seq, ...rest }) => rest);

test('in chromium: allowed pages get every card and draw the photo pixel for pixel, another origin gets nothing', { timeout: 400000 }, async () => {
  const allowedPort = await freePort(), refusedPort = await freePort(), port = await freePort();
  const folder = serviceFolder('browser', { allowedOrigins: [`http://127.0.0.1:${allowedPort}`] });
  const { path: scenario, photo } = writeScenario(folder, { startWaitS: 8 });
  const allowed = await pageServer(allowedPort), refused = await pageServer(refusedPort);
  const service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
  const browser = await launchBrowser(folder);
  try {
    const open = async (url) => {
      const tab = await browser.newPage();
      await tab.goto(url);
      return tab;
    };
    const page = (p) => `http://127.0.0.1:${p}/index.html?service=${port}`;
    const [a, b, closing, stranger, own] = await Promise.all([open(page(allowedPort)), open(page(allowedPort)),
      open(page(allowedPort)), open(page(refusedPort)), open(`http://127.0.0.1:${port}/`)]);

    // One tab goes while the events come.
    await until(async () => (await seen(closing)).cards.length >= 1, 120000, 'the first card in the closing tab');
    await closing.close();

    for (const tab of [a, b]) await until(async () => (await seen(tab)).drawn === 1, 120000, 'the photo drawn');
    const [gotA, gotB] = [await seen(a), await seen(b)];
    assert.deepEqual(withoutSeq(gotA.cards), expectedCards);
    assert.deepEqual(gotB.cards, gotA.cards, 'two tabs get the same events, the same sequence numbers');
    assert.deepEqual(gotA.idcards.map((c) => c.fields), [expectedFields]);
    assert.equal(await a.$eval('#name', (e) => e.textContent), '张三');
    const expected = whitened(photo);
    for (const tab of [a, b]) {
      const drawn = await tab.evaluate(() => window.canvasRgb());
      assert.equal(drawn.width, expected.width);
      assert.equal(drawn.height, expected.height);
      assert.ok(Buffer.from(drawn.rgb).equals(expected.rgb), 'the canvas holds the whitened photo exactly');
    }

    const strange = await seen(stranger);
    assert.equal(strange.connected, 0);
    assert.deepEqual([strange.cards, strange.idcards], [[], []]);
    assert.equal(strange.errors[0].code, 'origin-refused');
    assert.match(strange.errors[0].message, new RegExp(`origin http://127.0.0.1:${refusedPort} is not in allowedOrigins`));

    // The service's own page, as a clerk sees it.
    await own.setViewport({ width: 900, height: 820 });
    await until(async () => (await own.$eval('#f-name', (e) => e.textContent)) === '张三', 60000, 'the own page');
    await until(async () => (await own.$eval('#events', (e) => e.children.length)) >= 6, 60000, 'its events');
    await own.screenshot({ path: path.join(folder, 'reader-service-page.png') });

    const log = service.log();
    assert.match(log, new RegExp(`refused a page from 'http://127.0.0.1:${refusedPort}'`));
    assert.match(log, /page \d+ left/);
    for (const text of personal) assert.ok(!log.includes(text), `the log holds ${text}`);
  } finally {
    await browser.close();
    await service.stop();
    allowed.close();
    refused.close();
  }
});

test('in chromium: the service restarted under an open page, the client connects again and the next card comes', { timeout: 300000 }, async () => {
  const allowedPort = await freePort(), port = await freePort();
  const folder = serviceFolder('restart', { allowedOrigins: [`http://127.0.0.1:${allowedPort}`] });
  fs.writeFileSync(path.join(folder, 'scenario.txt'), 'wait 1s\npresent m1 serial=11223344\nwait 1s\nremove m1\nwait 0.5s\n');
  const scenario = path.join(folder, 'scenario.txt');
  const server = await pageServer(allowedPort);
  let service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
  const browser = await launchBrowser(folder);
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${allowedPort}/index.html?service=${port}`);
    await until(async () => (await seen(tab)).cards.length === 1, 120000, 'the first card');
    await service.stop();
    await until(async () => (await seen(tab)).disconnected === 1, 60000, 'the page to see the service go');
    service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
    await until(async () => (await seen(tab)).cards.length === 2, 120000, 'the card after the restart');
    const got = await seen(tab);
    assert.equal(got.connected, 2);
    assert.deepEqual(withoutSeq(got.cards), [{ kind: 'm1', id: '11 22 33 44' }, { kind: 'm1', id: '11 22 33 44' }]);
    assert.ok(got.errors.every((e) => e.code === 'not-running'), JSON.stringify(got.errors));
  } finally {
    await browser.close();
    await service.stop();
    server.close();
  }
});
