// What the reader service's tests share: the service as a process of its
// own, pages as WebSocket clients over loopback, and the photo they compare.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';

export const deps = process.env.WEB_TEST_DEPS;
export const requireDep = createRequire(path.join(deps, 'node_modules', 'index.js'));
export const WebSocket = requireDep('ws');
export const repo = process.env.REPO;
export const work = process.env.TEST_WORK;
export const bin = process.env.SERVICE_BIN;

// A port nobody listens on now, on both loopback addresses.
export async function freePort() {
  for (;;) {
    const port = await new Promise((resolve, reject) => {
      const s = net.createServer();
      s.on('error', reject);
      s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    });
    const v6Free = await new Promise((resolve) => {
      const s = net.createServer();
      s.on('error', () => resolve(false));
      s.listen(port, '::1', () => s.close(() => resolve(true)));
    });
    if (v6Free) return port;
  }
}

export function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// Waits until check() gives something truthy; throws after ms.
export async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(20);
  }
}

// A folder of its own for each service, with its configuration and log.
export function serviceFolder(name, settings = {}) {
  const folder = path.join(work, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  const config = { log: { file: path.join(folder, 'service.log'), maxBytes: 1048576, keep: 3 }, ...settings };
  fs.writeFileSync(path.join(folder, 'config.json'), JSON.stringify(config, null, 2));
  return folder;
}

// Starts a service (or the synthetic source) and waits until it serves.
// wine: run the win32 program under Wine (tools/wine-run.sh).
export async function startService({ folder, port, args = [], program = 'reader-service', wine = false,
  env = {}, waitMs = 60000 }) {
  const exe = path.join(bin, program + (wine ? '.exe' : ''));
  const all = ['--listen', String(port), '--config', path.join(folder, 'config.json'), ...args];
  const child = wine
    ? spawn('bash', [path.join(repo, 'tools/wine-run.sh'), exe, ...all], { cwd: folder, env: { ...process.env, ...env } })
    : spawn(exe, all, { cwd: folder, env: { ...process.env, ...env } });
  const service = { child, port, folder, out: '', err: '', exited: null };
  child.stdout.on('data', (d) => { service.out += d; });
  child.stderr.on('data', (d) => { service.err += d; });
  child.on('exit', (code, signal) => { service.exited = { code, signal }; });
  service.stop = async () => {
    if (service.exited) return service.exited;
    child.kill(wine ? 'SIGKILL' : 'SIGINT');
    await until(() => service.exited, 30000, `${program} to end`);
    return service.exited;
  };
  service.log = () => { try { return fs.readFileSync(path.join(folder, 'service.log'), 'utf8'); } catch { return ''; } };
  await until(() => service.out.includes('serving on') || service.exited, waitMs, `${program} to serve`);
  if (service.exited) throw new Error(`${program} ended: ${JSON.stringify(service.exited)}\n${service.err}`);
  return service;
}

// A page as the service sees one: a WebSocket with an Origin, every message kept.
export class Page {
  constructor(port, origin, { host = '127.0.0.1', headers = {} } = {}) {
    this.messages = [];
    this.closed = null;
    this.refused = null;
    this.socket = new WebSocket(`ws://${host}:${port}/`, { origin, headers, maxPayload: 64 << 20 });
    this.socket.on('message', (data, binary) => this.messages.push(binary ? { binary: true } : JSON.parse(data.toString())));
    this.socket.on('close', (code, reason) => { this.closed = { code, reason: reason.toString() }; });
    this.socket.on('unexpected-response', (request, response) => {
      this.refused = response.statusCode;
      this.closed = { code: 'refused' };
      request.destroy();
    });
    this.socket.on('error', () => { if (!this.closed) this.closed = { code: 'error' }; });
  }
  static async open(port, origin = `http://127.0.0.1:${port}`, options) {
    const page = new Page(port, origin, options);
    await until(() => page.closed || page.of('status').length, 30000, 'the welcome');
    if (page.closed) throw new Error(`page refused: ${JSON.stringify(page.closed)} ${page.refused}`);
    return page;
  }
  of(type) { return this.messages.filter((m) => m.type === type); }
  send(message) { this.socket.send(typeof message === 'string' ? message : JSON.stringify(message)); }
  async request(message, ms = 30000) {
    const id = Math.floor(Math.random() * 1e9);
    this.send({ ...message, id });
    return until(() => this.messages.find((m) => m.id === id), ms, `the answer to ${message.type}`);
  }
  // The first message from index from on (default: any) that check takes.
  async waitFor(check, ms, what, from = 0) { return until(() => this.messages.slice(from).find(check), ms, what); }
  get count() { return this.messages.length; }
  async waitClosed(ms = 30000) { return until(() => this.closed, ms, 'the page to be closed'); }
  close() { this.socket.close(); }
}

// ---- Photos ----

// A 24-bit BMP file of width x height with near-white pixels that the
// module whitens, pure white, and colours it keeps; and its pixels as RGB.
export function testPhoto(width = 102, height = 126) {
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      let p;
      if (y < 20) p = [241 + (x % 14), 242 + (y % 13), 250];         // near white: whitened
      else if (y < 30) p = [240, 250, 250];                             // one channel at 240: kept
      else p = [(x * 5 + y) & 255, (y * 3) & 255, (x * y) & 255];       // colours: kept
      rgb[i] = p[0]; rgb[i + 1] = p[1]; rgb[i + 2] = p[2];
    }
  }
  const stride = Math.ceil(width * 3 / 4) * 4;
  const file = Buffer.alloc(54 + stride * height);
  file.write('BM', 0);
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  file.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * stride;  // bottom-up
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      file[row + 3 * x] = rgb[i + 2];
      file[row + 3 * x + 1] = rgb[i + 1];
      file[row + 3 * x + 2] = rgb[i];
    }
  }
  return { width, height, bmp: file, rgb };
}

// What the module makes of it: pixels above 240 in all three channels turn white.
export function whitened({ width, height, rgb }) {
  const out = Buffer.from(rgb);
  for (let i = 0; i < out.length; i += 3) {
    if (out[i] > 240 && out[i + 1] > 240 && out[i + 2] > 240) out[i] = out[i + 1] = out[i + 2] = 255;
  }
  return { width, height, rgb: out };
}

// The RGB pixels of an 8-bit RGB PNG without interlace (any filter).
export function decodePng(png) {
  if (png.toString('latin1', 1, 4) !== 'PNG') throw new Error('no PNG');
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 2 || data[12] !== 0) throw new Error('not 8-bit RGB without interlace');
    } else if (type === 'IDAT') idat.push(data);
    else if (type !== 'IEND') throw new Error(`a chunk that could change colours: ${type}`);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgb = Buffer.alloc(width * height * 3), row = width * 3;
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (row + 1)];
    for (let x = 0; x < row; x++) {
      const v = raw[y * (row + 1) + 1 + x];
      const a = x >= 3 ? rgb[y * row + x - 3] : 0, b = y ? rgb[(y - 1) * row + x] : 0;
      const c = x >= 3 && y ? rgb[(y - 1) * row + x - 3] : 0;
      const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rgb[y * row + x] = (v + predictor) & 255;
    }
  }
  return { width, height, rgb };
}

// The RGB pixels of a 24-bit BMP file.
export function decodeBmp(bmp) {
  const offset = bmp.readUInt32LE(10), width = bmp.readInt32LE(18), h = bmp.readInt32LE(22);
  const height = Math.abs(h), stride = Math.ceil(width * 3 / 4) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    const row = offset + (h > 0 ? height - 1 - y : y) * stride;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      rgb[i] = bmp[row + 3 * x + 2]; rgb[i + 1] = bmp[row + 3 * x + 1]; rgb[i + 2] = bmp[row + 3 * x];
    }
  }
  return { width, height, rgb };
}

// The scenario of the tests: every kind of card, then an identity card with
// the test photo (or a built-in portrait of the simulated reader), taken
// away again, or left there while the scenario goes on playing (so that a
// read finds it); waits at the start so that the pages are there.
export function writeScenario(folder, { startWaitS = 2, photo = testPhoto(), portrait = 0, idCardStays = false } = {}) {
  fs.writeFileSync(path.join(folder, 'photo.bmp'), photo.bmp);
  const face = portrait ? `portrait=${portrait}` : 'photo=photo.bmp';
  const text = `wait ${startWaitS}s
present cpu slot=0 id="3B 8F 80 01" credit=6222021001122334455
wait 0.5s
remove cpu slot=0
present cpu slot=5 id=3B6D0000
wait 0.5s
remove cpu slot=5
present memory id="A2 13 10 91 FF FF"
wait 0.5s
remove memory
present m1 serial=5F3A9C12
wait 0.5s
remove m1
swipe track2=;6222029988776655=2512?
wait 0.5s
present id name=张三 sex=男 nation=汉 birthday=19900105 address=广州市天河区花城大道88号 number=44010619900105123X department=广州市公安局天河分局 start=20150320 end=长期 ${face}
wait 1.5s
${idCardStays ? 'wait 600s\n' : 'remove id\nwait 0.5s\n'}`;
  fs.writeFileSync(path.join(folder, 'scenario.txt'), text);
  return { path: path.join(folder, 'scenario.txt'), photo };
}

// What the scenario shows, as the pages must get it.
export const expectedCards = [
  { kind: 'cpu', id: '3B 8F 80 01', creditCardNumber: '6222021001122334455' },
  { kind: 'cpu', id: '3B 6D 00 00', creditCardNumber: null },
  { kind: 'memory', id: 'A2 13 10 91 FF FF' },
  { kind: 'm1', id: '5F 3A 9C 12' },
  { kind: 'mag', number: '6222029988776655' },
];
export const expectedFields = {
  name: '张三', sex: '男', nation: '汉', birthday: '19900105', address: '广州市天河区花城大道88号',
  idNumber: '44010619900105123X', department: '广州市公安局天河分局', validFrom: '20150320', validTo: '长期',
};
// Every text a log must never hold.
export const personal = ['张三', '44010619900105123X', '6222021001122334455', '3B 8F 80 01', 'A2 13 10 91',
  '5F 3A 9C 12', '6222029988776655', '花城大道', '3B8F8001'];
