'use strict';
// The binding on the simulated reader, the way a Node.js host uses it.
//   node test/reader.test.js MODULE_FOLDER
// (with koffi on NODE_PATH; the photo file lands in the current folder).

const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const util = require('util');
const { test } = require('node:test');
const { Reader, ReaderError, IdCard, ID_FIELDS, LONG_TERM } = require('..');
const { loadSim, readBmp, expectedPhoto, windows } = require('./sim');

const moduleFolder = path.resolve(process.argv[2] || '.');
const moduleFile = path.join(moduleFolder, windows ? 'reader_dravik.dll' : 'libreader_dravik.so');
const sim = loadSim(moduleFolder);

// A test that hangs fails by name.
const it = (name, body) => test(name, { timeout: 60000 }, body);
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
async function waitFor(ready, what, ms = 10000) {
    const end = Date.now() + ms;
    while (!ready()) {
        assert.ok(Date.now() < end, `no ${what} within ${ms} ms`);
        await sleep(10);
    }
}
function busy(ms) {
    const end = Date.now() + ms;
    while (Date.now() < end);
}

// A Reader on the freshly reset simulator; closed whatever the test does.
async function withReader(options, body) {
    sim.sim_reset();
    const reader = new Reader({ library: moduleFile, ...options });
    try {
        await body(reader);
    } finally {
        await reader.close();
    }
    assert.equal(sim.sim_device_open(), 0, 'the device is still open after close()');
}

// Runs this Node.js on a script in a process of its own, output ignored
// (node.exe under Wine cannot write to a pipe); resolves with its exit code,
// or null when it was still running after ms.
function runNode(args, { cwd, ms = 90000 } = {}) {
    fs.mkdirSync(cwd, { recursive: true });
    return new Promise((resolve, reject) => {
        const child = spawn(process.execPath, args, { cwd, stdio: 'ignore' });
        const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(null); }, ms);
        child.on('error', reject);
        child.on('exit', code => { clearTimeout(timer); resolve(code); });
    });
}

// 张三, 男, 汉, 北京市东城区, 北京市公安局东城分局 in code page 936.
const gbk = hex => Buffer.from(hex.replace(/ /g, ''), 'hex');
const CHINESE_CARD = {
    bytes: [gbk('D5C5 C8FD'), gbk('C4D0'), gbk('BABA'), '19900105', gbk('B1B1 BEA9 CAD0 B6AB B3C7 C7F8'),
            '11010119900105123X', gbk('B1B1 BEA9 CAD0 B9AB B0B2 BED6 B6AB B3C7 B7D6 BED6'), '20150320', '20350320'],
    fields: {
        name: '张三', sex: '男', nation: '汉', birthYear: '1990', birthMonth: '1', birthDay: '5',
        address: '北京市东城区', idNumber: '11010119900105123X', department: '北京市公安局东城分局',
        startYear: '2015', startMonth: '03', startDay: '20', endYear: '2035', endMonth: '03', endDay: '20',
    },
};
const plainCard = (name, number) => [name, 'M', 'Han', '19900105', 'Road 1', number, 'Office', '20150320', '20350320'];

it('card events of every kind, each with what the queries answer inside its listener', async () => {
    await withReader({ idCards: false }, async reader => {
        const seen = [];
        reader.on('card', card => {
            const asked = { cpu: () => reader.cpuId(), memory: () => reader.memoryId(), m1: () => reader.m1Id() };
            seen.push({ ...card, asked: asked[card.kind](),
                        credit: card.kind === 'cpu' ? reader.cpuCreditCardNumber() : undefined });
        });
        reader.on('swipe', swipe => seen.push({ kind: 'swipe', id: swipe.number, asked: reader.magCardNumber() }));
        await reader.open();

        sim.sim_cpu_set_credit_number(0, '6222021234567890');
        sim.sim_cpu_insert(0, Buffer.from([0x3B, 0x0A, 0xFF]), 3);
        sim.sim_memory_insert(Buffer.from([0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6]));
        sim.sim_m1_present(Buffer.from([0xDE, 0xAD, 0xBE, 0xEF]));
        const track2 = Buffer.from(';6222020200112233445=2512?', 'latin1');
        sim.sim_mag_swipe(null, 0, track2, track2.length, null, 0);
        await waitFor(() => seen.length >= 4, 'event of each of the four kinds');

        const byKind = Object.fromEntries(seen.map(e => [e.kind, e]));
        assert.deepEqual(Object.keys(byKind).sort(), ['cpu', 'm1', 'memory', 'swipe']);
        assert.equal(byKind.cpu.id, '3B 0A FF');
        assert.equal(byKind.cpu.credit, '6222021234567890');
        assert.equal(byKind.memory.id, 'A1 B2 C3 D4 E5 F6');
        assert.equal(byKind.m1.id, 'DE AD BE EF');
        assert.equal(byKind.swipe.id, '6222020200112233445');
        for (const event of seen)
            assert.equal(event.asked, event.id, `the ${event.kind} query inside its listener`);
    });
});

it('an identity card with a Chinese name: fields decoded from GBK, the photo pixel for pixel', async () => {
    const portrait = path.resolve('portrait.bmp');
    assert.equal(sim.sim_portrait_write(portrait, 2), 0);
    const want = expectedPhoto(portrait);
    await withReader({ cards: false }, async reader => {
        let card = null, asked = null;
        reader.on('idcard', c => {
            card = c;
            asked = { name: reader.idCardField('name'), address: reader.idCardField(7), photo: reader.photo() };
        });
        await reader.open();
        sim.presentId(CHINESE_CARD.bytes, portrait);
        await waitFor(() => card, 'identity card event');

        const { photo } = card;
        assert.deepEqual(Object.fromEntries(ID_FIELDS.map(field => [field, card[field]])), CHINESE_CARD.fields);
        assert.equal(asked.name, '张三');
        assert.equal(asked.address, '北京市东城区');
        for (const [what, got] of [['the event', photo], ['photo() inside the listener', asked.photo]]) {
            assert.ok(got, `no photo in ${what}`);
            assert.deepEqual([got.width, got.height], [want.width, want.height], `size of ${what}`);
            assert.ok(got.pixels.equals(want.pixels), `pixels of ${what}`);
        }
        const bmp = readBmp(photo.bmp);
        assert.deepEqual([bmp.width, bmp.height], [want.width, want.height]);
        assert.ok(bmp.pixels.equals(want.pixels), 'pixels of the BMP bytes');
        assert.deepEqual(reader.idCard().name, '张三', 'idCard() outside the listener');
    });
});

// A listener that stops its own worker (or closes the reader) must neither
// block the event loop for the module's bound on a callback, nor hear that
// worker again; the other worker goes on. The listener that closes keeps the
// main thread busy past that bound, so that the module refuses the first
// DeinitReader: the worker is still inside this very callback.
const STOPS = [
    { name: 'stopCards() in a card listener', event: 'card', stop: r => r.stopCards(),
      present: i => sim.sim_m1_present(Buffer.from([0x10, 0x20, 0x30, i])),
      other: { event: 'idcard', present: () => sim.presentId(plainCard('Other', '110101199001051239')) } },
    { name: 'stopIdCards() in an identity listener', event: 'idcard', stop: r => r.stopIdCards(),
      present: i => sim.presentId(plainCard('Li' + i, '11010119900105123' + i)),
      other: { event: 'card', present: () => sim.sim_m1_present(Buffer.from([1, 2, 3, 4])) } },
    { name: 'close() in an identity listener that stays busy', event: 'idcard', stop: r => r.close(), busyMs: 400, closes: true,
      present: i => sim.presentId(plainCard('Li' + i, '11010119900105123' + i)) },
];
for (const c of STOPS) {
    it(c.name, async () => {
        await withReader({}, async reader => {
            let events = 0, stopped = null, blockedMs = null;
            reader.on(c.event, () => {
                if (++events > 1)
                    return;
                const t0 = Date.now();
                stopped = c.stop(reader);
                blockedMs = Date.now() - t0;
                busy(c.busyMs || 0);
            });
            await reader.open();
            c.present(1);
            await waitFor(() => stopped, `${c.event} event`);
            await stopped;
            // A synchronous stop here would have waited for this very callback.
            assert.ok(blockedMs < 200, `the stop blocked the event loop for ${blockedMs} ms`);
            c.present(2);
            if (c.closes) {
                assert.equal(reader.isOpen, false);
                assert.equal(sim.sim_device_open(), 0);
            } else {
                let others = 0;
                reader.on(c.other.event, () => others++);
                c.other.present();
                await waitFor(() => others > 0, `${c.other.event} event of the worker that still runs`);
            }
            await sleep(300);
            assert.equal(events, 1, 'events of the stopped worker after its stop');
        });
    });
}

it('close() while cards churn, with the main thread busy for longer than a callback may take', async () => {
    const lines = [];
    for (let i = 0; i < 300; i++) {
        const b = (i & 0xFF).toString(16).padStart(2, '0');
        lines.push(`present m1 serial=${b}${b}0000`, 'wait 15ms', `present cpu slot=0 id=3B${b}`, 'wait 15ms',
                   `present id name=Wang${i} number=1101011990010${String(i).padStart(5, '0')}`, 'wait 15ms');
    }
    sim.sim_reset();
    const error = Buffer.alloc(256);
    assert.equal(sim.sim_scenario_load_text('churn', lines.join('\n'), error, error.length), 0, error.toString('latin1'));
    assert.equal(sim.sim_scenario_start(), 0);
    try {
        for (let round = 1; round <= 6; round++) {
            const reader = new Reader({ library: moduleFile });
            let cards = 0, idCards = 0, late = 0, closed = false;
            reader.on('card', () => { cards++; late += closed; });
            reader.on('idcard', () => { idCards++; late += closed; });
            await reader.open();
            await waitFor(() => cards >= 2 && idCards >= 1, `events in round ${round}`);
            // In odd rounds the main thread is busy while close() runs, so that
            // the workers wait inside callbacks past the stop's bound.
            const hog = round % 2 ? setInterval(() => busy(250), 20) : null;
            try {
                await reader.close();
            } finally {
                clearInterval(hog);
            }
            closed = true;
            assert.equal(sim.sim_device_open(), 0, `device open after close() in round ${round}`);
            assert.equal(reader.m1Id(), null, 'a query after close()');
            await sleep(150);
            assert.equal(late, 0, `events after close() in round ${round}`);
        }
    } finally {
        sim.sim_scenario_stop();
    }
});

it('errors: a missing SDK, a missing module, a second open, a bad field', async () => {
    // The module alone in a folder of its own, with the image library it imports.
    const lonely = path.resolve('lonely');
    fs.rmSync(lonely, { recursive: true, force: true });
    fs.mkdirSync(lonely);
    const copies = windows ? ['reader_dravik.dll', 'kx.dll'] : ['libreader_dravik.so', 'libkx.so'];
    for (const file of copies)
        fs.copyFileSync(path.join(moduleFolder, file), path.join(lonely, file));
    const alone = new Reader({ library: path.join(lonely, copies[0]) });
    await assert.rejects(alone.open(), error =>
        error instanceof ReaderError && error.code === 'SDK_MISSING' && error.message.includes(windows ? 'Lib160.dll' : 'Lib160.so'));
    assert.equal(alone.isOpen, false);

    await assert.rejects(new Reader({ library: path.resolve('nowhere', copies[0]) }).open(),
                         error => error instanceof ReaderError && error.code === 'LOAD_FAILED');

    await withReader({}, async reader => {
        await reader.open();
        await assert.rejects(new Reader({ library: moduleFile }).open(), error => error.code === 'BUSY');
        await assert.rejects(reader.open(), error => error.code === 'BUSY');
        assert.throws(() => reader.idCardField('shoeSize'), error => error.code === 'BAD_FIELD');
        assert.equal(reader.cpuId(), null, 'a query with no card');
        assert.equal(reader.photo(), null, 'the photo with no card');
        assert.equal(reader.idCard(), null, 'the identity card with none read');
    });
});

it('a card event carries the credit card number read when the card came, not the next card\'s', async () => {
    await withReader({ idCards: false }, async reader => {
        const cards = [];
        reader.on('card', card => cards.push(card));
        await reader.open();
        // Both slots in one poll cycle: asked after the second event, the
        // reader answers the slot-5 card's number for both.
        sim.sim_cpu_set_credit_number(0, '6222021234567890');
        sim.sim_cpu_set_credit_number(5, '4000123412341234');
        sim.sim_cpu_insert(0, Buffer.from([0x3B, 0x8F, 0x80, 0x01]), 4);
        sim.sim_cpu_insert(5, Buffer.from([0x3B, 0x6D]), 2);
        sim.sim_m1_present(Buffer.from([0xDE, 0xAD, 0xBE, 0xEF]));
        await waitFor(() => cards.length >= 3, 'three card events');
        const byId = Object.fromEntries(cards.map(card => [card.id, card.creditCardNumber]));
        assert.deepEqual(byId, { '3B 8F 80 01': '6222021234567890', '3B 6D': '4000123412341234', 'DE AD BE EF': null });
    });
});

it('an async listener\'s rejection reaches \'error\'', async () => {
    await withReader({ idCards: false }, async reader => {
        const errors = [];
        let cards = 0;
        reader.on('card', async () => {
            cards++;
            await sleep(1);
            throw new Error('async listener bug');
        });
        reader.on('error', error => errors.push(error));
        await reader.open();
        sim.sim_m1_present(Buffer.from([1, 1, 1, 1]));
        await waitFor(() => errors.length === 1, "the rejection on 'error'");
        assert.equal(errors[0].message, 'async listener bug');
        sim.sim_m1_present(Buffer.from([2, 2, 2, 2]));
        await waitFor(() => cards === 2, 'the card after the failed listener');
    });
});

it('the identity card: dates as Dates, a long-term end date as LONG_TERM, the photo kept out of logs', async () => {
    const portrait = path.resolve('portrait.bmp');
    assert.equal(sim.sim_portrait_write(portrait, 1), 0);
    await withReader({ cards: false }, async reader => {
        const cards = [];
        reader.on('idcard', card => cards.push(card));
        await reader.open();
        sim.presentId(CHINESE_CARD.bytes, portrait);
        await waitFor(() => cards.length === 1, 'identity card event');
        const longTerm = [...CHINESE_CARD.bytes.slice(0, 5), '110101195001011234', CHINESE_CARD.bytes[6], '20200101', gbk('B3A4 C6DA')];
        sim.presentId(longTerm, portrait);
        await waitFor(() => cards.length === 2, 'the long-term card');

        const [card, old] = cards;
        assert.ok(card instanceof IdCard);
        const ymd = date => [date.getFullYear(), date.getMonth() + 1, date.getDate()];
        assert.deepEqual([ymd(card.birthDate), ymd(card.startDate), ymd(card.endDate)], [[1990, 1, 5], [2015, 3, 20], [2035, 3, 20]]);
        assert.equal(old.endDate, LONG_TERM);
        assert.deepEqual([old.endYear, old.endMonth, old.endDay], [null, null, null], 'no 长期 in a year field');
        assert.deepEqual(ymd(old.startDate), [2020, 1, 1]);

        // 40 KB of pixels must not land in a log line.
        for (const logged of [JSON.stringify(card), util.inspect(card), util.inspect(card.photo), JSON.stringify(card.photo)])
            assert.ok(logged.length < 1000, `a logged card is ${logged.length} bytes: ${logged.slice(0, 200)}`);
        const json = JSON.parse(JSON.stringify(old));
        assert.deepEqual([json.name, json.birthDate, json.endDate, json.photo],
                         ['张三', '1990-01-05', 'long-term', { width: card.photo.width, height: card.photo.height }]);
    });
});

it('a read that gave no ID number raises no \'idcard\'', async () => {
    await withReader({ cards: false }, async reader => {
        const cards = [];
        reader.on('idcard', card => cards.push(card));
        await reader.open();
        sim.presentId(plainCard('Zhou', '110101199001051236'));
        await waitFor(() => cards.length === 1, 'the first card');
        // The module reports a card whose ID number field did not read.
        const fields = plainCard('Wu', '').map((f, i) => i === 5 ? null : Buffer.from(`${f}\0`, 'latin1'));
        sim.sim_id_present(fields, null);
        await sleep(400);
        sim.presentId(plainCard('Zheng', '110101199001051237'));
        await waitFor(() => cards.length >= 2, 'the card after it');
        assert.deepEqual(cards.map(card => card && card.idNumber), ['110101199001051236', '110101199001051237']);
    });
});

it('a bad field selector is a ReaderError BAD_FIELD, by name and by number', async () => {
    await withReader({ cards: false, idCards: false }, async reader => {
        await reader.open();
        for (const field of ['shoeSize', 'toString', 0, 16, 99, -1, 1.5, NaN])
            assert.throws(() => reader.idCardField(field), error => error instanceof ReaderError && error.code === 'BAD_FIELD'
                          && error.message.includes('the selectors 1 to 15'), String(field));
        assert.equal(reader.idCardField(15), null, 'a good selector, no card');
    });
});

// Each in a process of its own, where nothing of this one is loaded yet.
it('a library that will not do: ReaderError LOAD_FAILED naming what is missing', async () => {
    const work = path.resolve('load-errors');
    fs.rmSync(work, { recursive: true, force: true });
    const noKx = path.join(work, 'no-kx');
    fs.mkdirSync(noKx, { recursive: true });
    fs.copyFileSync(moduleFile, path.join(noKx, path.basename(moduleFile)));
    const kx = windows ? 'kx.dll' : 'libkx.so';
    const cases = [
        { library: path.join(moduleFolder, windows ? 'Lib160.dll' : 'Lib160.so'), says: 'has no export InitReader' },
        { library: path.join(noKx, path.basename(moduleFile)), says: `${path.join(noKx, kx)} is missing` },
        { library: path.join(work, 'nowhere', path.basename(moduleFile)), says: 'is missing' },
    ];
    const probe = `const { Reader, ReaderError } = require(${JSON.stringify(path.resolve(__dirname, '..'))});
        new Reader({ library: process.argv[1] }).open().then(() => process.exit(3), error => {
            require('fs').writeFileSync('result.json', JSON.stringify({ error: error instanceof ReaderError, code: error.code, message: error.message }));
        });`;
    for (const [i, c] of cases.entries()) {
        const cwd = path.join(work, String(i));
        assert.equal(await runNode(['-e', probe, c.library], { cwd }), 0, `the probe of ${c.library}`);
        const got = JSON.parse(fs.readFileSync(path.join(cwd, 'result.json'), 'utf8'));
        assert.deepEqual([got.error, got.code], [true, 'LOAD_FAILED'], `${c.library}: ${got.message}`);
        assert.ok(got.message.includes(c.says), `${c.library}: "${got.message}" does not say "${c.says}"`);
    }
});

// examples/every-kind.txt plays while the host runs: its first card comes at
// once, and the scenario's player is still busy when the process ends.
test('a host that exits with the reader open: in a card listener, right after open()', { timeout: 600000 }, async () => {
    const host = path.join(__dirname, 'exits_open.js');
    const scenario = path.resolve(__dirname, '../../../examples/every-kind.txt');
    const runs = Number(process.env.EXIT_RUNS || 3);
    for (const when of ['in-listener', 'after-open']) {
        for (let run = 1; run <= runs; run++) {
            const code = await runNode([path.join(__dirname, 'on_simulator.js'), moduleFolder, scenario, host, moduleFile, when],
                                       { cwd: path.resolve('exits', `${when}-${run}`) });
            assert.equal(code, 0, `the host that exits ${when}, run ${run}: ${code === null ? 'still running after 90 s' : `exit code ${code}`}`);
        }
    }
});
