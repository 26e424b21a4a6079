// The win32 service under Wine on the simulated reader, used by pages in
// Debian's chromium (headless, driven by puppeteer-core): pages of an
// allowed origin served by a loopback server of the test, a page of an
// origin that is not allowed, the service's own page, the host guide's
// page, a tab closed while the events come, and a service restarted under
// an open page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, pageServer } from './browser.mjs';
import {
  expectedCards, expectedFields, freePort, personal, repo, serviceFolder, startService, until, whitened, writeScenario,
} from './support.mjs';

const seen = (tab) => tab.evaluate(() => window.got);
const withoutSeq = (cards) => cards.map(({ type, seq, ...rest }) => rest);

test('in chromium: allowed pages get every card and draw the photo pixel for pixel, another origin gets nothing', { timeout: 400000 }, async () => {
  const allowedPort = await freePort(), refusedPort = await freePort(), port = await freePort();
  const folder = serviceFolder('browser', { allowedOrigins: [`http://127.0.0.1:${allowedPort}`] });
  const { path: scenario, photo } = writeScenario(folder, { startWaitS: 3 });
  const allowed = await pageServer(allowedPort), refused = await pageServer(refusedPort);
  const service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
  const browser = await launchBrowser(folder);
  try {
    const open = async (url) => {
      const tab = await browser.newPage();
      await tab.goto(url);
      return tab;
    };
    // The tabs connect first and start only once all are there: the
    // scenario plays from the first start on.
    const page = (p) => `http://127.0.0.1:${p}/index.html?service=${port}&want=`;
    const [a, b, closing, stranger] = await Promise.all([open(page(allowedPort)), open(page(allowedPort)),
      open(page(allowedPort)), open(page(refusedPort))]);
    for (const tab of [a, b, closing]) await until(async () => (await seen(tab)).connected === 1, 120000, 'a tab to connect');
    await until(async () => (await seen(stranger)).errors.length > 0, 120000, 'the stranger to be refused');
    await Promise.all([a, b, closing].map((tab) => tab.evaluate(() => window.reader.start('cards', 'idcards'))));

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

test('in chromium: the service\'s own page after every kind of card and an identity card, as a clerk sees it', { timeout: 300000 }, async () => {
  const port = await freePort();
  const folder = serviceFolder('own-page');
  const { path: scenario } = writeScenario(folder, { startWaitS: 1, portrait: 1 });
  const service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
  const browser = await launchBrowser(folder);
  try {
    const own = await browser.newPage();
    await own.setViewport({ width: 900, height: 820 });
    await own.goto(`http://127.0.0.1:${port}/`);
    await until(async () => (await own.$eval('#f-name', (e) => e.textContent)) === '张三', 120000, 'the identity card');
    await until(async () => (await own.$eval('#events', (e) => e.children.length)) >= 6, 60000, 'every event');
    const shown = await own.evaluate(() => {
      const text = (id) => document.getElementById(id).textContent;
      const photo = document.getElementById('photo').getBoundingClientRect();
      // Anything wider than its box, or reaching past the window, is cut off.
      const cut = [...document.querySelectorAll('header, section, dd, #events li, button')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().right > window.innerWidth)
        .map((e) => e.id || e.textContent.slice(0, 30));
      return { fields: ['f-sex', 'f-nation', 'f-birthday', 'f-address', 'f-idNumber', 'f-department', 'f-valid'].map(text),
        events: [...document.querySelectorAll('#events li')].map((e) => e.textContent.replace(/^\S+ (AM |PM )?\s*/, '')),
        photo: [photo.width, photo.height], cut, connection: text('connection'), reader: text('reader') };
    });
    assert.deepEqual(shown.fields, ['男', '汉', '1990-01-05', '广州市天河区花城大道88号', '44010619900105123X',
      '广州市公安局天河分局', '2015-03-20 to 长期']);
    assert.deepEqual(shown.events, ['IDCARD  张三', 'MAG     number 6222029988776655', 'M1      id 5F 3A 9C 12',
      'MEMORY  id A2 13 10 91 FF FF', 'CPU     id 3B 6D 00 00; credit card number none',
      'CPU     id 3B 8F 80 01; credit card number 6222021001122334455']);
    assert.deepEqual(shown.photo, [2 * 102 + 2, 2 * 126 + 2], 'the photo at twice its size, with its border');
    assert.deepEqual(shown.cut, [], 'nothing cut off');
    assert.equal(shown.connection, 'connected');
    assert.equal(shown.reader, 'reader: open, polling, identity cards');
    // The portrait is a face, not the pattern of the other tests: not one colour.
    const colours = await own.evaluate(() => {
      const c = document.getElementById('photo');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      return seen.size;
    });
    assert.ok(colours > 20, `${colours} colours in the photo`);
    await own.screenshot({ path: process.env.SERVICE_SCREENSHOT || path.join(folder, 'reader-service-page.png') });
  } finally {
    await browser.close();
    await service.stop();
  }
});

test('in chromium: the complete page of the host guide, served from an allowed origin, shows every card and reads one', { timeout: 300000 }, async () => {
  // The page as the guide prints it, beside the client as the package ships
  // it; only the client's default port is the test's.
  const guide = fs.readFileSync(path.join(repo, 'docs/host-guide.md'), 'utf8');
  const section = guide.slice(guide.indexOf('\n## Web pages\n'));
  const html = section.match(/```html\n([\s\S]*?)\n```/)[1];
  const allowedPort = await freePort(), port = await freePort();
  const client = fs.readFileSync(path.join(repo, 'tools/reader-service/web/reader-client.js'), 'utf8');
  const served = client.replace("DEFAULT_URL = 'ws://127.0.0.1:47811/'", `DEFAULT_URL = 'ws://127.0.0.1:${port}/'`);
  assert.notEqual(served, client, 'the client names its default URL');
  const folder = serviceFolder('guide-page', { allowedOrigins: [`http://127.0.0.1:${allowedPort}`] });
  const { path: scenario, photo } = writeScenario(folder, { startWaitS: 2, idCardStays: true });
  const server = await pageServer(allowedPort, { '/front-desk.html': [html, 'text/html; charset=utf-8'],
    '/reader-client.js': [served, 'text/javascript'] });
  const service = await startService({ folder, port, wine: true, args: ['--scenario', scenario] });
  const browser = await launchBrowser(folder);
  try {
    const tab = await browser.newPage();
    // What the service sends the page, as the browser got it.
    const frames = [];
    const cdp = await tab.createCDPSession();
    await cdp.send('Network.enable');
    cdp.on('Network.webSocketFrameReceived', ({ response }) => frames.push(JSON.parse(response.payloadData)));
    await tab.goto(`http://127.0.0.1:${allowedPort}/front-desk.html`);
    const text = (selector) => tab.$eval(selector, (e) => e.textContent);
    const person = `${expectedFields.name} ${expectedFields.idNumber} ${expectedFields.address}`;
    await until(async () => (await text('#name')) === person, 120000, 'the identity card on the page');
    assert.equal(await text('#state'), 'reader ready');
    const cards = await tab.$$eval('#cards li', (items) => items.map((e) => e.textContent));
    assert.deepEqual(cards, ['swipe 6222029988776655', 'm1 5F 3A 9C 12 ', 'memory A2 13 10 91 FF FF ',
      'cpu 3B 6D 00 00 ', 'cpu 3B 8F 80 01 6222021001122334455']);
    const canvasRgb = () => tab.evaluate(() => {
      const c = document.getElementById('photo');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return { width: c.width, height: c.height, rgb: [...d].filter((_, i) => i % 4 !== 3) };
    });
    const expected = whitened(photo);
    await until(async () => Buffer.from((await canvasRgb()).rgb).equals(expected.rgb), 30000, 'the photo drawn');

    // Its button: identity cards stopped, one read, started again.
    await tab.evaluate(() => { document.getElementById('name').textContent = ''; });
    await tab.click('#read');
    await until(async () => (await text('#name')) === person, 60000, 'the card read on request');
    const answer = await until(() => frames.find((m) => m.type === 'idcard' && m.id !== undefined), 60000, 'the read');
    assert.deepEqual(answer.fields, expectedFields);
    assert.equal(await text('#state'), 'reader ready', 'no error on the page');
    assert.ok(!frames.some((m) => m.type === 'error'), JSON.stringify(frames.filter((m) => m.type === 'error')));
    await until(() => frames.some((m) => m.type === 'status' && m.id !== undefined && m.page.idcards), 60000,
      'identity cards started again');
  } finally {
    await browser.close();
    await service.stop();
    server.close();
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
