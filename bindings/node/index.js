'use strict';
// reader-dravik: the card reader as an EventEmitter.
//
// koffi runs the module's callbacks on the JS main thread while the module's
// worker waits for them. So nothing here ever stops a worker with a
// synchronous call on the main thread (it would wait for a callback that
// cannot run until it returns): the stops and the close run on koffi's
// thread pool with the functions' async form, and the close retries
// DeinitReader, which refuses while a worker is still inside a callback that
// the main thread has not run yet.

const EventEmitter = require('events');
const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const { CardCallback, IdCardCallback, MODULE_FILE, SDK_FILE, ReaderError, loadModule, queryText } = require('./lib/library');
const { IdCard, ID_FIELDS, LONG_TERM } = require('./lib/idcard');
const { Photo, takePhoto } = require('./lib/photo');

const CARD_KINDS = { 2: 'm1', 3: 'memory', 4: 'cpu' };
const CARD_EVENT_MAG = 1;
const ID_QUERIES = { cpu: 'ReaderGetCpuId', memory: 'ReaderGetMemoryId', m1: 'ReaderGetM1Id' };

const SELECTORS = new Map(ID_FIELDS.map((field, i) => [field, i + 1]));

const CLOSE_RETRY_MS = 50;

// The module has one reader per process: one Reader at a time may be open.
let current = null;

// Two callbacks registered once for the process: the module may call them
// until the last DeinitReader has joined its workers, whatever became of the
// Reader that started them (a close that failed, a Reader dropped while open).
let callbacks = null;
function registeredCallbacks() {
    if (!callbacks) {
        callbacks = {
            card: koffi.register(event => current ? current._onCardEvent(event) : 0, koffi.pointer(CardCallback)),
            idCard: koffi.register(() => current ? current._onIdCardEvent() : 0, koffi.pointer(IdCardCallback)),
        };
    }
    return callbacks;
}

const call = (fn, ...args) => new Promise((resolve, reject) =>
    fn.async(...args, (error, result) => error ? reject(error) : resolve(result)));
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

class Reader extends EventEmitter {
    // library: path of reader_dravik.dll / libreader_dravik.so (default: found
    // by the system's search); cards: poll CPU, memory, M1 cards and swipes;
    // idCards: read identity cards.
    constructor({ library = MODULE_FILE, cards = true, idCards = true } = {}) {
        // An async listener's rejection goes to 'error' as a thrown one does.
        super({ captureRejections: true });
        this._library = library;
        this._want = { cards, idCards };
        this._state = 'closed';  // 'opening', 'open', 'closing'
        this._module = null;
        this._running = { cards: false, idCards: false };
        this._stops = { cards: null, idCards: null };
        this._stopsPending = 0;
        this._opening = null;
        this._closing = null;
        this._keepAlive = null;
    }

    get isOpen() {
        return this._state === 'open';
    }

    // Opens the reader and starts the workers asked for; rejects with a
    // ReaderError.
    open() {
        if (this._state !== 'closed')
            return Promise.reject(new ReaderError('BUSY', `this Reader is ${this._state === 'opening' ? 'opening' : 'open'} already`));
        if (current)
            return Promise.reject(new ReaderError('BUSY', 'another Reader of this process is open: the module has one reader'));
        this._opening = this._open().finally(() => { this._opening = null; });
        return this._opening;
    }

    async _open() {
        this._state = 'opening';
        current = this;
        let module;
        try {
            module = loadModule(this._library);
            const opened = await call(module.api.InitReader);
            if (opened !== 0)
                throw this._initError(module);
        } catch (error) {
            this._state = 'closed';
            current = null;
            throw error;
        }
        this._module = module;
        this._state = 'open';
        try {
            if (this._want.cards)
                this._start('cards', 'ReaderStart', registeredCallbacks().card);
            if (this._want.idCards)
                this._start('idCards', 'DiscernIdCard', registeredCallbacks().idCard);
        } catch (error) {
            await this.close();
            throw error;
        }
        // Like a server socket, an open reader keeps the process alive.
        this._keepAlive = setInterval(() => {}, 1 << 30);
        return this;
    }

    _initError(module) {
        if (module.folder) {
            const sdk = path.join(module.folder, SDK_FILE);
            if (!fs.existsSync(sdk))
                return new ReaderError('SDK_MISSING', `the reader SDK ${sdk} is missing: put it beside ${module.file}`);
            return new ReaderError('OPEN_FAILED', `the reader did not open: ${sdk} did not load, or the device did not answer`);
        }
        return new ReaderError('OPEN_FAILED', `the reader did not open: ${SDK_FILE} is missing or did not load, or the device did not answer`);
    }

    _start(worker, name, callback) {
        if (this._module.api[name](callback, null) !== 0)
            throw new ReaderError('START_FAILED', `${name} failed`);
        this._running[worker] = true;
    }

    // Stop one worker; resolve once it has ended. From a listener too.
    stopCards() {
        return this._stop('cards', 'ReaderStop');
    }

    stopIdCards() {
        return this._stop('idCards', 'StopIdCardDiscern');
    }

    _stop(worker, name) {
        if (!this._stops[worker]) {
            const running = this._running[worker];
            this._running[worker] = false;  // no event of it from now on
            if (running) {
                this._stopsPending++;
                this._stops[worker] = call(this._module.api[name]).then(() => undefined)
                    .finally(() => { this._stopsPending--; });
            } else {
                this._stops[worker] = Promise.resolve();
            }
        }
        return this._stops[worker];
    }

    // Stops both workers and closes the reader; resolves when it is closed.
    // Throws ReaderError CLOSE_FAILED when a worker is still inside a callback
    // after timeoutMs (the main thread was busy all that time); the reader
    // then stays open and close() may be called again.
    close({ timeoutMs = 10000 } = {}) {
        if (this._state === 'closed')
            return Promise.resolve();
        if (this._state === 'opening')
            return this._opening.then(() => this.close({ timeoutMs }), () => undefined);
        if (!this._closing)
            this._closing = this._close(timeoutMs).finally(() => { this._closing = null; });
        return this._closing;
    }

    async _close(timeoutMs) {
        this._state = 'closing';
        this._running = { cards: false, idCards: false };  // no event from now on
        const api = this._module.api;
        // A worker's stops come from one thread at a time: a stop still on
        // the pool ends before DeinitReader, which stops both workers itself.
        if (this._stopsPending)
            await Promise.all(Object.values(this._stops));
        const end = Date.now() + timeoutMs;
        // -1 while a worker is still inside a callback after the module's
        // bound: the event loop must run that callback first.
        while (await call(api.DeinitReader) !== 0) {
            if (Date.now() >= end)
                throw new ReaderError('CLOSE_FAILED', `DeinitReader still refused after ${timeoutMs} ms: a worker is inside a callback`);
            await sleep(CLOSE_RETRY_MS);
        }
        this._stops = { cards: null, idCards: null };
        clearInterval(this._keepAlive);
        this._keepAlive = null;
        this._module = null;
        this._state = 'closed';
        current = null;
    }

    // ---- events, raised inside the module's callback ----

    // Everything an event tells is asked here, inside the module's callback:
    // asked later, the answers could be the next card's.
    _onCardEvent(event) {
        if (!this._running.cards)
            return 0;
        const kind = CARD_KINDS[event];
        if (event === CARD_EVENT_MAG) {
            this._emit('swipe', { number: this.magCardNumber() });
        } else if (kind) {
            this._emit('card', { kind, id: this._query(ID_QUERIES[kind]),
                                 creditCardNumber: kind === 'cpu' ? this.cpuCreditCardNumber() : null });
        }
        return 0;
    }

    // A read that gave no ID number is no card to report (as in the other
    // bindings): 'idcard' always has an IdCard.
    _onIdCardEvent() {
        const card = this._running.idCards ? this.idCard() : null;
        if (card)
            this._emit('idcard', card);
        return 0;
    }

    // koffi turns an exception in a callback into a 0 for the module and drops
    // it: a listener's goes to 'error' instead (uncaught without a listener).
    _emit(name, value) {
        try {
            this.emit(name, value);
        } catch (error) {
            setImmediate(() => this.emit('error', error));
        }
    }

    // ---- queries: a string, or null when the reader has none ----

    _query(name, ...args) {
        if (this._state !== 'open')
            return null;  // DeinitReader may run on another thread
        const fn = this._module.api[name];
        return queryText(buffer => fn(...args, buffer));
    }

    cpuId() { return this._query('ReaderGetCpuId'); }
    cpuCreditCardNumber() { return this._query('ReaderGetCpuCreditCardNumber'); }
    memoryId() { return this._query('ReaderGetMemoryId'); }
    m1Id() { return this._query('ReaderGetM1Id'); }
    magCardNumber() { return this._query('ReaderGetMagCardNumber'); }

    // One field of the identity card read last, by name ('name', 'birthYear',
    // ...) or by GetIdCardData selector (1 to 15); ReaderError BAD_FIELD for
    // any other.
    idCardField(field) {
        const selector = typeof field === 'number' ? (Number.isInteger(field) && field >= 1 && field <= ID_FIELDS.length ? field : undefined)
            : SELECTORS.get(field);
        if (selector === undefined)
            throw new ReaderError('BAD_FIELD', `no identity card field ${typeof field === 'string' ? `"${field}"` : String(field)}: `
                                  + `the fields are ${ID_FIELDS.join(', ')}, or the selectors 1 to ${ID_FIELDS.length}`);
        return this._query('GetIdCardData', selector);
    }

    // A new copy of the last identity card's photo, or null.
    photo() {
        if (this._state !== 'open')
            return null;
        const handle = this._module.api.GetIdCardPhoto();
        return handle ? takePhoto(handle) : null;
    }

    // The identity card read last, an IdCard: every field (null when the card
    // gave none), the dates and the photo; null before any card was read.
    idCard() {
        const fields = Object.fromEntries(ID_FIELDS.map(field => [field, this.idCardField(field)]));
        if (fields.idNumber === null)
            return null;
        return new IdCard(fields, this.photo());
    }

    // At process exit, with the reader still open: the stops first, so that
    // no worker polls the reader while the process's libraries go. A worker
    // inside a callback that can no longer run is left waiting for it (each
    // of those stops gives up on it after the module's bound), and
    // DeinitReader closes the reader unless such a worker is left.
    _closeAtExit() {
        const api = this._module.api;
        const running = this._running;
        this._running = { cards: false, idCards: false };
        if (running.cards && !this._stops.cards)
            api.ReaderStop();
        if (running.idCards && !this._stops.idCards)
            api.StopIdCardDiscern();
        api.DeinitReader();
    }
}

process.on('exit', () => {
    if (current && current._state === 'open')
        current._closeAtExit();
});

module.exports = { Reader, ReaderError, Photo, IdCard, ID_FIELDS, LONG_TERM };
