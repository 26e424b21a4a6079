'use strict';
// The simulated reader's control functions (sim/lib160/lib160_sim.h), and
// what the tests need to know what the reader should report.

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');

const windows = process.platform === 'win32';

// Loaded by full path before the module is: the module then finds this very
// copy in its folder, and the tests drive the reader the module reads.
function loadSim(moduleFolder) {
    const lib = koffi.load(path.join(moduleFolder, windows ? 'Lib160.dll' : 'Lib160.so'));
    const sim = { lib };
    for (const prototype of [
        'void sim_reset(void)',
        'void sim_cpu_insert(int slot, const uint8_t *id, int length)',
        'void sim_cpu_set_credit_number(int slot, const char *number)',
        'void sim_memory_insert(const uint8_t *id6)',
        'void sim_m1_present(const uint8_t *serial4)',
        'void sim_m1_remove(void)',
        'void sim_mag_swipe(const uint8_t *t1, int n1, const uint8_t *t2, int n2, const uint8_t *t3, int n3)',
        'void sim_id_present(void **fields, const char *photo_path)',
        'int sim_portrait_write(const char *path, int style)',
        'int sim_device_open(void)',
        'int sim_scenario_load_text(const char *name, const char *text, uint8_t *error, int size)',
        'int sim_scenario_start(void)',
        'void sim_scenario_stop(void)',
    ])
        sim[/(\w+)\s*\(/.exec(prototype)[1]] = lib.func(prototype);
    // Nine fields as byte strings (code page 936), NULL-free.
    sim.presentId = (fields, photoPath = null) =>
        sim.sim_id_present(fields.map(f => Buffer.concat([Buffer.isBuffer(f) ? f : Buffer.from(f, 'latin1'), Buffer.alloc(1)])), photoPath);
    return sim;
}

// The pixels of a 24-bit BMP file as the binding gives them: blue, green,
// red, top row first, rows packed.
function readBmp(bytes) {
    const offset = bytes.readUInt32LE(10);
    const width = bytes.readInt32LE(18);
    const rawHeight = bytes.readInt32LE(22);
    const height = Math.abs(rawHeight);
    if (bytes.readUInt16LE(28) !== 24)
        throw new Error('not a 24-bit BMP');
    const padded = (width * 3 + 3) & ~3;
    const pixels = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; y++) {
        const row = rawHeight > 0 ? height - 1 - y : y;
        bytes.copy(pixels, y * width * 3, offset + row * padded, offset + row * padded + width * 3);
    }
    return { width, height, pixels };
}

// The module turns pixels whose three bytes are all above 240 pure white.
function whitened(pixels) {
    const out = Buffer.from(pixels);
    for (let i = 0; i < out.length; i += 3)
        if (out[i] > 240 && out[i + 1] > 240 && out[i + 2] > 240)
            out.fill(255, i, i + 3);
    return out;
}

function expectedPhoto(file) {
    const image = readBmp(fs.readFileSync(file));
    return { ...image, pixels: whitened(image.pixels) };
}

module.exports = { loadSim, readBmp, expectedPhoto, windows };
