'use strict';
// A Node.js host of the module written as an application would write it with
// koffi: callbacks registered from JS, which koffi runs on the JS main thread
// while the module's worker waits for them. One case a run, so that a case
// that hangs leaves the others to run; run.sh's watchdog ends a run that hangs.
//
//   node reader_host.js MODULE_FOLDER RUNTIME_FOLDER CASE
//
// Prints "step: ..." before each call that could hang, then "PASS CASE" or
// "FAIL CASE: why", and exits 0 or 1.

const path = require('path');

const [moduleDir, runtimeDir, caseName] = process.argv.slice(2);
const koffi = require(path.resolve(runtimeDir, 'node_modules', 'koffi'));

const CARD_EVENT_M1 = 2;
const CARD_EVENT_CPU = 4;
const IDCARD_NAME = 1;
const IDCARD_ID_NUMBER = 8;
const SIM_KIND_M1 = 3;
const SIM_KIND_ID = 5;
const SIM_writeIDReset = 10;
const SIM_M1Request = 22;

function bindAll(prototypes, lib) {
    const out = {};
    for (const proto of prototypes)
        out[/(\w+)\s*\(/.exec(proto)[1]] = lib.func(proto);
    return out;
}

// The simulator first, by full path: the module then loads the same copy from
// its folder, and this host drives the very reader the module reads.
const folder = path.resolve(moduleDir);
const sim = bindAll([
    'void sim_reset(void)',
    'void sim_cpu_insert(int slot, const uint8_t *id, int length)',
    'void sim_m1_present(const uint8_t *serial4)',
    'void sim_id_present(const char **fields, const char *photo_path)',
    'int sim_portrait_write(const char *path, int style)',
    'long long sim_first_seen_ns(int kind)',
    'long long sim_call_count(int call)',
    'int sim_device_open(void)',
    'int sim_scenario_load_text(const char *name, const char *text, uint8_t *error, int size)',
    'int sim_scenario_start(void)',
    'void sim_scenario_stop(void)',
], koffi.load(path.join(folder, 'Lib160.dll')));

const CardCallback = koffi.proto('int __stdcall ReaderCardCallback(int event, int value, void *user)');
const IdCallback = koffi.proto('int __stdcall IdCardCallback(int event, void *user)');
const reader = bindAll([
    'int __stdcall InitReader(void)',
    'int __stdcall DeinitReader(void)',
    'int __stdcall ReaderStart(ReaderCardCallback *callback, void *user)',
    'int __stdcall ReaderStop(void)',
    'int __stdcall ReaderGetCpuId(uint8_t *buffer)',
    'int __stdcall ReaderGetM1Id(uint8_t *buffer)',
    'int __stdcall DiscernIdCard(IdCardCallback *callback, void *user)',
    'int __stdcall StopIdCardDiscern(void)',
    'int __stdcall GetIdCardData(int selector, uint8_t *buffer)',
    'void *__stdcall GetIdCardPhoto(void)',
], koffi.load(path.join(folder, 'reader_dravik.dll')));
const gdi = bindAll(['int __stdcall DeleteObject(void *object)'], koffi.load('gdi32.dll'));

// ---- helpers ----

function step(what) {
    console.log('step: ' + what);
}

function check(ok, what) {
    if (!ok)
        throw new Error(what);
}

function expectEqual(got, want, what) {
    check(got === want, `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Lets the event loop run (and so the queued callbacks) until ready() holds.
async function waitFor(ready, what, ms = 5000) {
    const end = Date.now() + ms;
    while (!ready()) {
        check(Date.now() < end, `no ${what} within ${ms} ms`);
        await sleep(10);
    }
}

// The two-call text query: NULL for the size, then a buffer of that size,
// which must hold the same answer, terminated, and nothing past it.
function queryText(query, what) {
    const size = query(null);
    check(size > 0, `${what}(NULL) gave ${size}`);
    const buffer = Buffer.alloc(size + 8, 0xAA);
    expectEqual(query(buffer), size, `${what}(buffer) after ${what}(NULL)`);
    check(buffer[size - 1] === 0 && buffer[size] === 0xAA, `${what} wrote past its size or left no terminator`);
    return buffer.toString('latin1', 0, size - 1);
}

function hex(bytes) {
    return Array.from(bytes, b => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

function idFields(name, number) {
    return [name, 'M', 'Han', '19900105', 'Road1', number, 'Office1', '20150320', '20350320'];
}

// Errors thrown inside a JS callback go back to C as 0: keep the first one.
let callbackError = null;
function guarded(fn) {
    return (...args) => {
        try {
            return fn(...args);
        } catch (error) {
            callbackError = callbackError || error;
            return 0;
        }
    };
}

function asyncCall(fn, ...args) {
    return new Promise((resolve, reject) => fn.async(...args, (error, result) => error ? reject(error) : resolve(result)));
}

function initReader() {
    sim.sim_reset();
    expectEqual(reader.InitReader(), 0, 'InitReader');
}

// Every case ends here: the module closes and the simulated device with it.
function closeModule() {
    step('DeinitReader()');
    expectEqual(reader.DeinitReader(), 0, 'DeinitReader');
    expectEqual(sim.sim_device_open(), 0, 'device open after DeinitReader');
}

// The poll worker and the discern worker, as the cases use them.
const m1Serials = [[0xDE, 0xAD, 0xBE, 0xEF], [0x01, 0x02, 0x03, 0x04]];
const workers = {
    card: {
        start: cb => reader.ReaderStart(koffi.register(cb, koffi.pointer(CardCallback)), null),
        stop: reader.ReaderStop,
        stopName: 'ReaderStop',
        kind: SIM_KIND_M1,
        cycleCall: SIM_M1Request,
        present: i => sim.sim_m1_present(Buffer.from(m1Serials[i])),
    },
    id: {
        start: cb => reader.DiscernIdCard(koffi.register(cb, koffi.pointer(IdCallback)), null),
        stop: reader.StopIdCardDiscern,
        stopName: 'StopIdCardDiscern',
        kind: SIM_KIND_ID,
        cycleCall: SIM_writeIDReset,
        present: i => sim.sim_id_present(idFields('Li' + i, '11010119900105123' + i), null),
    },
};

// ---- cases ----

// Both workers call back at once and each callback asks for what it reports.
async function queriesInCallbacks() {
    initReader();
    const cpuId = [0x3B, 0x0A, 0xFF];
    const got = {};
    const photoFile = path.resolve('portrait.bmp');
    expectEqual(sim.sim_portrait_write(photoFile, 1), 0, 'sim_portrait_write');

    const onCard = guarded(event => {
        if (event === CARD_EVENT_CPU)
            got.cpu = queryText(reader.ReaderGetCpuId, 'ReaderGetCpuId');
        if (event === CARD_EVENT_M1)
            got.m1 = queryText(reader.ReaderGetM1Id, 'ReaderGetM1Id');
        return 0;
    });
    const onId = guarded(() => {
        got.name = queryText(b => reader.GetIdCardData(IDCARD_NAME, b), 'GetIdCardData(name)');
        got.number = queryText(b => reader.GetIdCardData(IDCARD_ID_NUMBER, b), 'GetIdCardData(number)');
        const photo = reader.GetIdCardPhoto();
        got.photo = photo !== null && photo !== 0n;
        if (got.photo)
            gdi.DeleteObject(photo);
        return 0;
    });
    expectEqual(workers.card.start(onCard), 0, 'ReaderStart');
    expectEqual(workers.id.start(onId), 0, 'DiscernIdCard');
    sim.sim_cpu_insert(0, Buffer.from(cpuId), cpuId.length);
    sim.sim_m1_present(Buffer.from(m1Serials[0]));
    sim.sim_id_present(idFields('ZhangSan', '44010619900105123X'), photoFile);

    await waitFor(() => callbackError || (got.cpu && got.m1 && got.photo !== undefined), 'callbacks of all three cards');
    if (callbackError)
        throw callbackError;
    expectEqual(got.cpu, hex(cpuId), 'CPU identifier asked inside its callback');
    expectEqual(got.m1, hex(m1Serials[0]), 'M1 serial asked inside its callback');
    expectEqual(got.name, 'ZhangSan', 'name asked inside the identity callback');
    expectEqual(got.number, '44010619900105123X', 'ID number asked inside the identity callback');
    check(got.photo, 'GetIdCardPhoto inside the identity callback gave no photo');

    step('ReaderStop() and StopIdCardDiscern() with no callback running');
    expectEqual(reader.ReaderStop(), 0, 'ReaderStop');
    expectEqual(reader.StopIdCardDiscern(), 0, 'StopIdCardDiscern');
    closeModule();
}

// The callback stops its own worker with a synchronous call. koffi runs it on
// the JS main thread, so the module sees a thread that is not the worker's.
async function stopInCallback(worker) {
    initReader();
    let calls = 0;
    let stopResult = null;
    const onEvent = guarded(() => {
        calls++;
        if (calls === 1) {
            step(`${worker.stopName}() inside the callback`);
            stopResult = worker.stop();
        }
        return 0;
    });
    expectEqual(worker.start(onEvent), 0, 'start');
    worker.present(0);
    await waitFor(() => stopResult !== null, 'callback');
    if (callbackError)
        throw callbackError;
    expectEqual(stopResult, 0, `${worker.stopName} inside the callback`);

    worker.present(1);
    await sleep(500);
    expectEqual(calls, 1, 'callbacks (a new card after the stop must raise none)');
    closeModule();
}

// The worker has called back and waits for the JS main thread, which is busy
// and then stops the worker synchronously. The stop may not wait for the
// callback for long; a DeinitReader before the callback ran must refuse and
// close nothing, and succeed once the event loop has let the callback run.
async function stopWhileCallbackWaits(worker) {
    initReader();
    let calls = 0;
    expectEqual(worker.start(guarded(() => { calls++; return 0; })), 0, 'start');
    worker.present(0);

    step('main thread busy until the worker waits inside its callback');
    const end = Date.now() + 5000;
    const inTime = what => check(Date.now() < end, `${what} within 5000 ms`);
    while (Number(sim.sim_first_seen_ns(worker.kind)) === 0)
        inTime('the worker did not see the card');
    // Waiting for the main thread, the worker asks the reader nothing more.
    let count = Number(sim.sim_call_count(worker.cycleCall)), quietSince = Date.now();
    while (Date.now() - quietSince < 300) {
        inTime('the worker did not stop polling');
        const now = Number(sim.sim_call_count(worker.cycleCall));
        if (now !== count) {
            count = now;
            quietSince = Date.now();
        }
    }
    expectEqual(calls, 0, 'callbacks run while the main thread was busy');

    step(`${worker.stopName}() while the callback waits for the main thread`);
    const t0 = Date.now();
    expectEqual(worker.stop(), 0, worker.stopName);
    console.log(`${worker.stopName} returned after ${Date.now() - t0} ms`);

    step('DeinitReader() before the waiting callback ran');
    expectEqual(reader.DeinitReader(), -1, 'DeinitReader while the worker is inside its callback');
    expectEqual(sim.sim_device_open(), 1, 'device open after the refused DeinitReader');

    await waitFor(() => calls === 1, 'run of the waiting callback');
    worker.present(1);
    await sleep(500);
    if (callbackError)
        throw callbackError;
    expectEqual(calls, 1, 'callbacks (the stopped worker must raise no more)');
    closeModule();
    // The refused call kept the count: one InitReader, one DeinitReader.
    expectEqual(reader.DeinitReader(), -1, 'DeinitReader without InitReader');
}

// A simulator thread changes cards all the time while both workers are
// stopped through koffi's async calls, which leave the main thread free for
// the callbacks. No callback after the stop, identifiers forgotten.
async function asyncStopWhileCardsChurn() {
    initReader();
    const lines = [];
    for (let i = 0; i < 400; i++) {
        const b = (i & 0xFF).toString(16).padStart(2, '0');
        lines.push(`present m1 serial=${b}${b}0000`, 'wait 20ms', `present cpu slot=0 id=3B${b}`, 'wait 20ms',
                   `present id name=Wang${i} number=1101011990010${String(i).padStart(5, '0')}`, 'wait 20ms');
    }
    const error = Buffer.alloc(256);
    expectEqual(sim.sim_scenario_load_text('churn', lines.join('\n'), error, error.length), 0,
                'scenario: ' + error.toString('latin1').replace(/\0.*$/s, ''));
    expectEqual(sim.sim_scenario_start(), 0, 'sim_scenario_start');
    try {
        for (let round = 1; round <= 5; round++) {
            let cardCalls = 0, idCalls = 0, cardStopped = false, idStopped = false, late = 0;
            const onCard = guarded(() => { cardCalls++; late += cardStopped; return 0; });
            const onId = guarded(() => { idCalls++; late += idStopped; return 0; });
            expectEqual(workers.card.start(onCard), 0, `ReaderStart (round ${round})`);
            expectEqual(workers.id.start(onId), 0, `DiscernIdCard (round ${round})`);
            await waitFor(() => cardCalls >= 3 && idCalls >= 1, `card and identity callbacks in round ${round}`);

            step(`ReaderStop.async() and StopIdCardDiscern.async() in round ${round}`);
            const [cardStop, idStop] = await Promise.all([
                asyncCall(reader.ReaderStop).then(r => { cardStopped = true; return r; }),
                asyncCall(reader.StopIdCardDiscern).then(r => { idStopped = true; return r; }),
            ]);
            expectEqual(cardStop, 0, `ReaderStop.async (round ${round})`);
            expectEqual(idStop, 0, `StopIdCardDiscern.async (round ${round})`);
            expectEqual(reader.ReaderGetM1Id(null), -1, `ReaderGetM1Id after the stop (round ${round})`);
            expectEqual(reader.ReaderGetCpuId(null), -1, `ReaderGetCpuId after the stop (round ${round})`);
            await sleep(200);
            if (callbackError)
                throw callbackError;
            expectEqual(late, 0, `callbacks after the stop returned (round ${round})`);
        }
    } finally {
        sim.sim_scenario_stop();
    }
    closeModule();
}

const cases = {
    queries_in_callbacks: queriesInCallbacks,
    stop_in_card_callback: () => stopInCallback(workers.card),
    stop_in_id_callback: () => stopInCallback(workers.id),
    stop_while_card_callback_waits: () => stopWhileCallbackWaits(workers.card),
    stop_while_id_callback_waits: () => stopWhileCallbackWaits(workers.id),
    async_stop_while_cards_churn: asyncStopWhileCardsChurn,
};

async function main() {
    const run = cases[caseName];
    check(run, `unknown case; the cases are: ${Object.keys(cases).join(' ')}`);
    const t0 = Date.now();
    await run();
    console.log(`PASS ${caseName} (${Date.now() - t0} ms)`);
}

main().then(() => process.exit(0), error => {
    console.log(`FAIL ${caseName}: ${error && error.message || error}`);
    process.exit(1);
});
