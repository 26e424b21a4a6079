// The client of the reader service for web pages: one ES module, no build
// step. It connects to the service on the loopback interface, reconnects
// with back-off, turns the service's messages into events and answers
// requests with promises. See reader-client.d.ts for the types and
// docs/web-service.md for the protocol underneath.
//
//   import { ReaderClient } from './reader-client.js';
//   const reader = new ReaderClient({ want: ['cards', 'idcards'] });
//   reader.addEventListener('idcard', async (e) => {
//     const card = e.detail;
//     show(card.fields.name, await card.photo?.bitmap());
//   });
//   reader.connect();

export const PROTOCOL = 1;
export const DEFAULT_URL = 'ws://127.0.0.1:47811/';

/** An error of the service or of the connection to it; code says which. */
export class ReaderError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ReaderError';
    this.code = code;
  }
}

const CLOSE_REASONS = {
  1001: ['service-stopped', 'the reader service stopped; the client connects again when it is back'],
  1009: ['too-large', 'the page sent a message larger than the service takes'],
  1013: ['too-many-pages', 'the reader service serves as many pages as it may; close another page that uses it'],
  4001: ['overflow', 'this page fell too far behind the card events and was disconnected; events were lost'],
  4002: ['bad-message', 'the service did not understand a message of this page and disconnected it'],
};

function httpBase(url) {
  const u = new URL(url);
  return (u.protocol === 'wss:' ? 'https://' : 'http://') + u.host;
}

class Photo {
  constructor(json, base) {
    this.format = json.format;
    this.width = json.width;
    this.height = json.height;
    this.url = json.url ? base + json.url : null;
    this._base64 = json.base64 || null;
    this._blob = null;
  }

  /** The photo file as a Blob (image/png or image/bmp). A one-time URL is fetched once. */
  blob() {
    if (!this._blob) {
      const type = this.format === 'bmp' ? 'image/bmp' : 'image/png';
      if (this._base64 !== null) {
        const text = atob(this._base64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        this._blob = Promise.resolve(new Blob([bytes], { type }));
      } else {
        this._blob = fetch(this.url, { mode: 'cors', credentials: 'omit', cache: 'no-store' }).then((r) => {
          if (!r.ok) throw new ReaderError('photo-gone', `the photo URL answered ${r.status}: it is good once, for a short while, while this page is connected`);
          return r.blob();
        });
      }
    }
    return this._blob;
  }

  /** The photo as an ImageBitmap with its exact pixel values, to draw on a canvas. */
  async bitmap() {
    return createImageBitmap(await this.blob(), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  }
}

function idCard(message, base) {
  return {
    seq: message.seq ?? null,
    fields: message.fields,
    dates: message.dates,
    photo: message.photo ? new Photo(message.photo, base) : null,
  };
}

export class ReaderClient extends EventTarget {
  /**
   * options: url (default ws://127.0.0.1:47811/), want (what to start on
   * every connection: 'cards', 'idcards'), photo ({format: 'png'|'bmp',
   * delivery: 'base64'|'url'}), reconnect ({firstDelayMs, maxDelayMs} or
   * false), requestTimeoutMs, WebSocket (an implementation, for other
   * runtimes than a browser).
   */
  constructor(options = {}) {
    super();
    this.url = options.url || DEFAULT_URL;
    this._base = httpBase(this.url);
    this._want = new Set(options.want || []);
    this._photo = { format: 'png', delivery: 'base64', ...(options.photo || {}) };
    this._reconnect = options.reconnect === false ? null
      : { firstDelayMs: 500, maxDelayMs: 15000, ...(options.reconnect || {}) };
    this._timeoutMs = options.requestTimeoutMs || 15000;
    this._WebSocket = options.WebSocket || globalThis.WebSocket;
    this._socket = null;
    this._ready = false;
    this._closed = true;
    this._attempt = 0;
    this._timer = null;
    this._nextId = 1;
    this._pending = new Map();
    this.lastError = null;
    this.lastStatus = null;
  }

  /** True while the service has welcomed this page. */
  get connected() { return this._ready; }

  /** Starts connecting, and connects again whenever the connection goes, until close(). */
  connect() {
    if (!this._closed) return this;
    this._closed = false;
    this._open();
    return this;
  }

  /** Ends the connection for good; what was asked and not answered is rejected. */
  close() {
    this._closed = true;
    clearTimeout(this._timer);
    this._timer = null;
    if (this._socket) this._socket.close(1000);
    this._lost(new ReaderError('closed', 'the page closed its connection to the reader service'));
  }

  /** Starts card polling ('cards') and/or identity discern ('idcards') for this page. */
  start(...what) {
    what.flat().forEach((w) => this._want.add(w));
    return this._request({ type: 'start', what: what.flat() });
  }

  /** Stops what start() started, for this page (others keep theirs). */
  stop(...what) {
    what.flat().forEach((w) => this._want.delete(w));
    return this._request({ type: 'stop', what: what.flat() });
  }

  /** The reader's state and this page's. */
  status() { return this._request({ type: 'status' }); }

  /** Reads the identity card on the reader once; resolves to the card, rejects with a ReaderError. */
  read() {
    return this._request({ type: 'read' }).then((m) => idCard(m, this._base));
  }

  // ---- inside ----

  _emit(type, detail) { this.dispatchEvent(new CustomEvent(type, { detail })); }

  _open() {
    let socket;
    try {
      socket = new this._WebSocket(this.url);
    } catch (e) {
      this._failed(new ReaderError('bad-url', `cannot connect to ${this.url}: ${e.message}`));
      return;
    }
    this._socket = socket;
    let opened = false;
    socket.onopen = () => { opened = true; };
    socket.onmessage = (e) => this._message(e.data);
    socket.onclose = (e) => {
      if (this._socket !== socket) return;
      this._socket = null;
      const wasReady = this._ready;
      this._ready = false;
      const known = CLOSE_REASONS[e.code];
      if (opened) {
        const error = known ? new ReaderError(known[0], known[1])
          : new ReaderError('disconnected', `the connection to the reader service closed (${e.code})`);
        this._lost(error);
        if (wasReady) this._emit('disconnected', { code: e.code, reason: e.reason, error });
        if (known && e.code !== 1001) this._reportError(error);
        this._schedule();
      } else {
        this._diagnose().then((error) => this._failed(error));
      }
    };
  }

  // A browser tells a page nothing about why a WebSocket did not open: a
  // service that is not running and one that refused the page's origin
  // look the same. The client file, which the service serves to any page,
  // tells them apart.
  async _diagnose() {
    try {
      const r = await fetch(this._base + '/reader-client.js', { method: 'HEAD', mode: 'cors', cache: 'no-store', credentials: 'omit' });
      if (r.ok) {
        const origin = globalThis.location ? globalThis.location.origin : '(this program)';
        return new ReaderError('origin-refused',
          `the reader service at ${this.url} refused this page: its origin ${origin} is not in allowedOrigins in reader-service.json beside the service`);
      }
    } catch (e) { /* nothing answers there */ }
    return new ReaderError('not-running',
      `the reader service is not running at ${this.url}: start it (reader-service, or the ReaderDravik service on Windows)`);
  }

  _failed(error) {
    this._socket = null;
    this._lost(error);
    this._reportError(error);
    this._schedule();
  }

  _reportError(error) {
    this.lastError = error;
    this._emit('error', error);
  }

  _schedule() {
    if (this._closed || !this._reconnect) return;
    const { firstDelayMs, maxDelayMs } = this._reconnect;
    const delay = Math.min(maxDelayMs, firstDelayMs * 2 ** Math.min(this._attempt, 20));
    this._attempt++;
    // Some spread, so that many tabs do not knock at the same moment.
    this._timer = setTimeout(() => { this._timer = null; if (!this._closed) this._open(); }, delay * (0.8 + 0.4 * Math.random()));
  }

  _lost(error) {
    for (const { reject, timer } of this._pending.values()) {
      clearTimeout(timer);
      reject(error);
    }
    this._pending.clear();
  }

  _send(message) {
    if (this._socket && this._socket.readyState === 1) this._socket.send(JSON.stringify(message));
  }

  _request(message) {
    if (!this._ready) {
      return Promise.reject(this.lastError && this._closed === false ? this.lastError
        : new ReaderError('not-connected', 'the page is not connected to the reader service: call connect() first'));
    }
    const id = this._nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this._pending.delete(id);
        reject(new ReaderError('timeout', `the reader service did not answer "${message.type}" in ${this._timeoutMs} ms`));
      }, this._timeoutMs);
      this._pending.set(id, { resolve, reject, timer });
      this._send({ ...message, id });
    });
  }

  _answer(message) {
    const pending = this._pending.get(message.id);
    if (!pending) return false;
    this._pending.delete(message.id);
    clearTimeout(pending.timer);
    if (message.type === 'error') pending.reject(new ReaderError(message.code, message.message));
    else pending.resolve(message);
    return true;
  }

  _message(data) {
    let m;
    try { m = JSON.parse(data); } catch (e) { return; }
    switch (m.type) {
      case 'welcome':
        this._send({ type: 'hello', protocol: PROTOCOL, photo: this._photo });
        if (this._want.size) this._send({ type: 'start', what: [...this._want] });
        this._ready = true;
        this._attempt = 0;
        this.lastError = null;
        this._emit('connected', m);
        return;
      case 'status':
        this.lastStatus = m;
        if (m.id !== undefined) this._answer(m);
        this._emit('status', m);
        return;
      case 'card':
        this._emit('card', m);
        return;
      case 'idcard':
        if (m.id !== undefined) {
          const pending = this._pending.get(m.id);
          if (pending) {
            this._pending.delete(m.id);
            clearTimeout(pending.timer);
            pending.resolve(m);
          }
          return;
        }
        this._emit('idcard', idCard(m, this._base));
        return;
      case 'error':
        if (m.id !== undefined && this._answer(m)) return;
        this._reportError(new ReaderError(m.code, m.message));
        return;
      default:
        // A later protocol's message: ignored.
    }
  }
}
