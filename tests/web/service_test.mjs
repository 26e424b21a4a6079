// The native reader service, driven over loopback by pages of the test's
// own (a WebSocket client), on the simulated reader: what pages get, who
// is refused before the upgrade, the limits, fan-out and load. Also run
// under ASan+UBSan and TSan (the presets build the service with them).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import {
  Page, WebSocket, decodeBmp, decodePng, expectedCards, expectedFields, freePort, personal, serviceFolder, sleep,
  startService, until, whitened, writeScenario,
} from './support.mjs';

const slow = /asan|tsan/.test(process.env.SERVICE_BIN);
const cardsOf = (page) => page.of('card').map(({ type, seq, ...rest }) => rest);

test('pages of an allowed origin get every card in order, the identity card with its photo, in each photo form', async () => {
  const folder = serviceFolder('every-card', { allowedOrigins: ['http://desk.example:8080'] });
  const { path: scenario, photo } = writeScenario(folder, { startWaitS: 3 });
  const port = await freePort();
  const service = await startService({ folder, port, args: ['--scenario', scenario] });
  try {
    const own = await Page.open(port);
    const other = await Page.open(port, 'http://desk.example:8080');
    const url = await Page.open(port, `http://localhost:${port}`);
    const gone = await Page.open(port, 'http://desk.example:8080');
    const img = await Page.open(port);
    await other.request({ type: 'hello', protocol: 1, photo: { format: 'bmp', delivery: 'base64' } });
    await url.request({ type: 'hello', photo: { format: 'png', delivery: 'url' } });
    await gone.request({ type: 'hello', photo: { format: 'png', delivery: 'url' } });
    await img.request({ type: 'hello', photo: { format: 'bmp', delivery: 'url' } });
    // All at once: the scenario plays from the first start on, and waits
    // a moment before its first card.
    await Promise.all([own.request({ type: 'start', what: ['cards', 'idcards'] }),
      other.request({ type: 'start', what: ['cards', 'idcards'] }),
      ...[url, gone, img].map((p) => p.request({ type: 'start', what: 'idcards' }))]);
    for (const page of [own, other, url, gone, img]) await page.waitFor((m) => m.type === 'idcard', 60000, 'the identity card');

    for (const page of [own, other]) {
      assert.deepEqual(cardsOf(page), expectedCards);
      const seqs = page.messages.filter((m) => m.seq).map((m) => m.seq);
      assert.deepEqual(seqs, [...seqs].sort((a, b) => a - b), 'in order');
    }
    assert.deepEqual(cardsOf(url), [], 'a page that asked only for identity cards gets no card events');
    const expected = whitened(photo);
    const [png, bmp, byUrl, goneCard, byImg] = [own, other, url, gone, img].map((p) => p.of('idcard')[0]);
    for (const card of [png, bmp, byUrl, goneCard, byImg]) {
      assert.deepEqual(card.fields, expectedFields);
      assert.deepEqual(card.dates, { birth: { year: '1990', month: '1', day: '5' },
        validFrom: { year: '2015', month: '03', day: '20' }, validTo: { year: '长期', month: '', day: '' } });
    }
    assert.equal(png.photo.format, 'png');
    assert.deepEqual(decodePng(Buffer.from(png.photo.base64, 'base64')), expected);
    assert.equal(bmp.photo.format, 'bmp');
    assert.deepEqual(decodeBmp(Buffer.from(bmp.photo.base64, 'base64')), expected);

    // A one-time URL: for the page that got it, once, then never again.
    const get = (target, origin) => new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port, path: target, headers: origin ? { Origin: origin } : {} }, (r) => {
        const chunks = [];
        r.on('data', (c) => chunks.push(c));
        r.on('end', () => resolve({ status: r.statusCode, headers: r.headers, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
    const urls = [byUrl, goneCard, byImg].map((c) => c.photo.url);
    assert.equal(new Set(urls).size, 3, 'a URL of its own for each page');
    for (const u of urls) assert.match(u, /^\/photo\/[0-9a-f]{32}\.(png|bmp)$/);
    assert.equal((await get(byUrl.photo.url, `http://127.0.0.1:${port}`)).status, 404,
      'another origin, even an allowed one, does not get the page\'s photo');
    assert.equal((await get(byUrl.photo.url, 'https://evil.example')).status, 403);
    const first = await get(byUrl.photo.url, `http://localhost:${port}`);
    assert.equal(first.status, 200, 'the refusals left the URL good for its page');
    assert.equal(first.headers['access-control-allow-origin'], `http://localhost:${port}`);
    assert.deepEqual(decodePng(first.body), expected);
    assert.equal((await get(byUrl.photo.url)).status, 404, 'a photo URL is good once');
    assert.equal((await get('/photo/' + '0'.repeat(32) + '.png')).status, 404);
    // Without an Origin, as an <img> of the page fetches it: the token alone.
    const image = await get(byImg.photo.url);
    assert.equal(image.status, 200);
    assert.deepEqual(decodeBmp(image.body), expected);
    // A page that leaves takes its URLs with it.
    gone.close();
    await gone.waitClosed();
    await until(async () => (await own.request({ type: 'status' })).pages === 4, 30000, 'the page to be gone');
    assert.equal((await get(goneCard.photo.url, 'http://desk.example:8080')).status, 404);

    // Everything on the log is about pages and the reader, nothing about cards.
    const log = service.log();
    assert.match(log, /page 1 connected/);
    for (const text of personal) assert.ok(!log.includes(text), `the log holds ${text}`);
  } finally {
    await service.stop();
  }
});

test('the origin and the host are checked before the upgrade: a refused page gets 403 and nothing else', async () => {
  const folder = serviceFolder('origins', { allowedOrigins: ['https://desk.example.org'] });
  const port = await freePort();
  const service = await startService({ folder, port });
  const none = serviceFolder('origins-null', { allowedOrigins: ['null'], allowWithoutOrigin: true });
  const port2 = await freePort();
  const lenient = await startService({ folder: none, port: port2 });
  try {
    const cases = [
      // [port, origin (undefined: none), host header, allowed]
      [port, `http://127.0.0.1:${port}`, undefined, true],
      [port, `http://[::1]:${port}`, undefined, true],
      [port, 'https://desk.example.org', undefined, true],
      [port, 'https://DESK.example.org', undefined, true],
      [port, 'http://desk.example.org', undefined, false],
      [port, 'https://evil.example', undefined, false],
      [port, 'https://desk.example.org.evil.example', undefined, false],
      [port, `http://127.0.0.1:${port + 1}`, undefined, false],
      [port, 'null', undefined, false],
      [port, undefined, undefined, false],
      [port, 'https://desk.example.org', `evil.example:${port}`, false],
      [port, 'https://desk.example.org', `127.0.0.1:${port + 1}`, false],
      [port, `http://localhost:${port}`, `localhost:${port}`, true],
      [port2, 'null', undefined, true],
      [port2, undefined, undefined, true],
      [port2, 'https://desk.example.org', undefined, false],
    ];
    for (const [p, origin, host, allowed] of cases) {
      const page = new Page(p, origin, { headers: host ? { Host: host } : {} });
      await until(() => page.closed || page.of('status').length, 30000, 'an answer');
      const what = `origin ${origin} host ${host} on ${p}`;
      if (allowed) {
        assert.equal(page.closed, null, what);
        assert.equal(page.of('welcome').length, 1, what);
        page.close();
      } else {
        assert.equal(page.refused, 403, what);
        assert.deepEqual(page.messages, [], what);
      }
    }
    const log = service.log();
    assert.match(log, /refused a page from 'https:\/\/evil.example': not on the allow-list/);
    assert.match(log, /refused a request for host 'evil.example:\d+'/);
  } finally {
    await service.stop();
    await lenient.stop();
  }
});

test('a configuration that asks for another address, a wildcard or an unknown key stops the service', async () => {
  const cases = [
    [{ address: '0.0.0.0' }, /listens on 127.0.0.1 and \[::1\] only/],
    [{ allowedOrigins: ['*'] }, /wildcard/],
    [{ allowedOrigins: ['https://*.example.org'] }, /wildcard/],
    [{ maxpages: 3 }, /no setting "maxpages"/],
  ];
  for (const [settings, message] of cases) {
    const folder = serviceFolder('bad-config', settings);
    const port = await freePort();
    await assert.rejects(startService({ folder, port }), message);
  }
  // Whatever it is given, it listens on the loopback addresses alone.
  const folder = serviceFolder('listening');
  const port = await freePort();
  const service = await startService({ folder, port });
  try {
    const hex = port.toString(16).toUpperCase().padStart(4, '0');
    const listening = ['/proc/net/tcp', '/proc/net/tcp6'].flatMap((file) => fs.readFileSync(file, 'utf8')
      .split('\n').slice(1).map((line) => line.trim().split(/\s+/))
      .filter((f) => f[1] && f[1].endsWith(':' + hex) && f[3] === '0A').map((f) => f[1].split(':')[0]));
    assert.deepEqual(listening.sort(), ['00000000000000000000000001000000', '0100007F'].sort());
  } finally {
    await service.stop();
  }
});

test('an oversized message, garbage, a binary or a malformed frame disconnect only that page; at most maxPages', async () => {
  const folder = serviceFolder('limits', { maxPages: 4, maxMessageBytes: 1024 });
  const port = await freePort();
  const service = await startService({ folder, port });
  try {
    const keeper = await Page.open(port);
    const cases = [
      ['oversized', (p) => p.send({ type: 'status', pad: 'x'.repeat(2000) }), 1009],
      ['not JSON', (p) => p.send('{"type": "status"'), 4002],
      ['no type', (p) => p.send({ what: 'cards' }), 4002],
      ['binary', (p) => p.socket.send(Buffer.from([1, 2, 3])), 4002],
    ];
    for (const [what, misbehave, code] of cases) {
      const page = await Page.open(port);
      misbehave(page);
      const closed = await page.waitClosed();
      assert.equal(closed.code, code, what);
      if (code === 4002) assert.equal(page.of('error').at(-1).code, 'bad-message', what);
      assert.equal((await keeper.request({ type: 'status' })).type, 'status', `the other page, after ${what}`);
    }
    // An unknown request is answered, and the page stays.
    const polite = await Page.open(port);
    assert.equal((await polite.request({ type: 'explode' })).code, 'unknown-request');
    assert.equal((await polite.request({ type: 'status' })).type, 'status');

    // Frames no client may send: unmasked, a reserved bit, a frame whose length is past any limit.
    for (const frame of [Buffer.from([0x81, 0x02, 0x7b, 0x7d]), Buffer.from([0xF1, 0x80, 0, 0, 0, 0]),
      Buffer.from([0x81, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0])]) {
      const raw = net.connect(port, '127.0.0.1');
      await new Promise((r) => raw.on('connect', r));
      raw.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\nUpgrade: websocket\r\n` +
        'Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
      let got = '';
      raw.on('data', (d) => { got += d.toString('latin1'); });
      await until(() => got.includes('\r\n\r\n'), 30000, 'the upgrade');
      raw.write(frame);
      let ended = false;
      raw.on('close', () => { ended = true; });
      await until(() => ended, 30000, 'the server to drop a malformed frame');
      assert.equal((await keeper.request({ type: 'status' })).type, 'status');
    }

    // keeper and polite are two of the four; two more fit, the next is told.
    const third = await Page.open(port);
    const fourth = await Page.open(port);
    const fifth = new Page(port, `http://127.0.0.1:${port}`);
    const closed = await fifth.waitClosed();
    assert.equal(closed.code, 1013);
    assert.equal(fifth.of('error')[0].code, 'too-many-pages');
    assert.equal(fifth.of('welcome').length, 0);
    fourth.close();
    await fourth.waitClosed();
    await until(async () => {
      const again = new Page(port, `http://127.0.0.1:${port}`);
      await until(() => again.closed || again.of('status').length, 30000, 'an answer');
      return again.closed === null;
    }, 30000, 'a place for another page once one left');
    third.close();
    assert.match(service.log(), /sent a message over 1024 bytes: disconnected/);
  } finally {
    await service.stop();
  }
});

test('the workers run while any page wants them, and stop when the last one leaves', async () => {
  const folder = serviceFolder('wants');
  const port = await freePort();
  const service = await startService({ folder, port, args: ['--scenario', writeScenario(folder, { startWaitS: 60 }).path] });
  try {
    const a = await Page.open(port), b = await Page.open(port);
    await a.request({ type: 'start', what: ['cards', 'idcards'] });
    await b.request({ type: 'start', what: 'cards' });
    const running = (m) => m.type === 'status' && m.reader.polling && m.reader.discern;
    await a.waitFor(running, 30000, 'both workers running');
    await b.request({ type: 'stop', what: 'cards' });
    assert.ok((await a.request({ type: 'status' })).reader.polling, 'a still wants polling');
    let from = b.count;
    a.close();
    await b.waitFor((m) => m.type === 'status' && !m.reader.polling && !m.reader.discern, 30000, 'both stopped', from);
    assert.equal((await b.request({ type: 'read' })).code, 'no-card');
    from = b.count;
    await b.request({ type: 'start', what: 'idcards' });
    await b.waitFor((m) => m.type === 'status' && m.reader.discern, 30000, 'discern again', from);
    assert.equal((await b.request({ type: 'read' })).code, 'discern-running');
    b.send({ type: 'stop', what: 'idcards' });
    assert.equal((await b.request({ type: 'read' })).code, 'no-card', 'a read right after a stop finds discern stopped');
  } finally {
    await service.stop();
  }
});

test('a page reads one card at a time: a read while its last one is with the reader is answered read-pending', async () => {
  const folder = serviceFolder('reads');
  // Every read of the reader takes seconds.
  fs.writeFileSync(path.join(folder, 'scenario.txt'), 'delay writeIDReset 2s\nwait 600s\n');
  const port = await freePort();
  const service = await startService({ folder, port, args: ['--scenario', path.join(folder, 'scenario.txt')] });
  try {
    const page = await Page.open(port), other = await Page.open(port);
    // Until the reader's delay is in force (the scenario plays from the first read on).
    await until(async () => {
      const [a, b] = [page.request({ type: 'read' }, 60000), page.request({ type: 'read' }, 60000)];
      const [first, second] = await Promise.all([a, b]);
      assert.equal(first.code, 'no-card');
      return second.code === 'read-pending';
    }, 120000, 'a second read while the first is with the reader');
    assert.equal((await other.request({ type: 'read' }, 60000)).code, 'no-card', 'another page reads all the same');
    assert.equal((await page.request({ type: 'read' }, 60000)).code, 'no-card', 'and the page again once answered');
    assert.equal(page.closed, null);
  } finally {
    await service.stop();
  }
});

test('the log rotates at its size and keeps as many files as set', async () => {
  const folder = serviceFolder('rotation');
  fs.writeFileSync(path.join(folder, 'config.json'), JSON.stringify(
    { log: { file: path.join(folder, 'service.log'), maxBytes: 4096, keep: 2 } }));
  const port = await freePort();
  const service = await startService({ folder, port });
  try {
    for (let i = 0; i < 150; i++) {
      const page = await Page.open(port);
      page.close();
      await page.waitClosed();
    }
    await until(() => fs.existsSync(path.join(folder, 'service.log.2')), 30000, 'the second rotation');
    assert.ok(!fs.existsSync(path.join(folder, 'service.log.3')));
    for (const f of ['service.log', 'service.log.1', 'service.log.2']) {
      assert.ok(fs.statSync(path.join(folder, f)).size <= 4096, f);
    }
  } finally {
    await service.stop();
  }
});

test('load: 100 pages get 10,000 events each in order while one never reads; 1,000 connects and disconnects', { timeout: 600000 }, async () => {
  const pages = 100, events = slow ? 2000 : 10000;
  // Room in every page's queue for all the events: however slow the machine,
  // no page is dropped for falling behind; the stalled one holds up no other.
  const folder = serviceFolder('load', { maxPages: 128, queueLimit: events + 100 });
  const port = await freePort();
  const service = await startService({ folder, port, program: 'synthetic_source',
    args: ['--pages', String(pages + 1), '--events', String(events), '--rate', slow ? '200' : '2000'] });
  try {
    // Counted, not kept: a million messages.
    const open = async () => {
      const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}` });
      const state = { socket, next: 1, wrong: 0, count: 0, closed: null };
      socket.on('message', (data) => {
        const m = JSON.parse(data);
        if (m.type !== 'card') return;
        if (m.seq !== state.next || m.id !== (m.kind === 'mag' ? undefined : String(m.seq))) state.wrong++;
        state.next = m.seq + 1;
        state.count++;
      });
      socket.on('close', (code) => { state.closed = code; });
      await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
      return state;
    };
    const readers = [];
    for (let i = 0; i < pages; i++) readers.push(await open());
    // The stalled page: it asks, then never reads its socket again.
    const stalled = await open();
    stalled.socket.send(JSON.stringify({ type: 'start', what: 'cards' }));
    await sleep(200);
    stalled.socket._socket.pause();
    for (const r of readers) r.socket.send(JSON.stringify({ type: 'start', what: 'cards' }));

    await until(() => readers.every((r) => r.count === events), 400000, 'every page to get every event');
    assert.equal(readers.reduce((n, r) => n + r.wrong, 0), 0, 'none lost, none out of order');
    stalled.socket.terminate();

    // Comings and goings, some with a page mid-handshake.
    for (let i = 0; i < 1000; i++) {
      const s = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}` });
      await new Promise((resolve) => { s.on('open', () => { s.close(); }); s.on('close', resolve); s.on('error', resolve); });
    }
    const after = await Page.open(port);
    await until(async () => (await after.request({ type: 'status' })).pages === pages + 1, 60000,
      'the readers and this page, the stalled one and the comings and goings gone');
    for (const r of readers) r.socket.close();
  } finally {
    await service.stop();
  }
});

test('a page that never reads is told it fell behind and dropped; the page beside it gets everything', { timeout: 300000 }, async () => {
  // Events large enough that the stalled page's socket buffers fill. The
  // reading page sets the pace: each of its reads brings the next batch, so
  // that it never has more than a batch waiting, however slow the machine.
  const events = 2000, batch = 32;
  const folder = serviceFolder('overflow', { queueLimit: 64 });
  const port = await freePort();
  const service = await startService({ folder, port, program: 'synthetic_source',
    args: ['--events', String(events), '--batch', String(batch), '--padding', '16384'] });
  try {
    const reader = await Page.open(port);
    const stalled = await Page.open(port);
    await stalled.request({ type: 'start', what: 'cards' });
    stalled.socket._socket.pause();
    await reader.request({ type: 'start', what: 'cards' });
    for (let sent = 0; sent < events; sent += batch) {
      assert.equal((await reader.request({ type: 'read' }, 60000)).code, 'no-card');
    }
    assert.equal(reader.closed, null);
    assert.deepEqual(reader.of('card').map((m) => m.seq), Array.from({ length: events }, (_, i) => i + 1));
    await until(() => /page 2 fell 64 messages behind \(queueLimit\): disconnected/.test(service.log()), 60000,
      'the stalled page to be dropped');
    // Once it reads again, what it finds at the end is why it went.
    stalled.socket._socket.resume();
    const closed = await stalled.waitClosed(60000);
    assert.ok(closed.code === 4001 || closed.code === 1006, `closed with ${closed.code}`);
    if (closed.code === 4001) assert.equal(stalled.of('error').at(-1).code, 'overflow');
    assert.ok(stalled.of('card').length < events);
  } finally {
    await service.stop();
  }
});
