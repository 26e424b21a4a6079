'use strict';
// The holder's photo: the module's bitmap copied into a Photo and released
// at once (DeleteObject on Windows, free() elsewhere).

const util = require('util');
const koffi = require('koffi');
const { windows } = require('./library');

// 24-bit pixels, blue, green, red, top row first, 3 * width bytes a row.
class Photo {
    constructor(width, height, pixels) {
        this.width = width;
        this.height = height;
        this.pixels = pixels;
        this._bmp = null;
    }

    // The photo as the bytes of a 24-bit BMP file.
    get bmp() {
        if (!this._bmp)
            this._bmp = encodeBmp(this.width, this.height, this.pixels);
        return this._bmp;
    }

    // A logged card shows the photo's size, not its 40 KB of pixels.
    toJSON() {
        return { width: this.width, height: this.height };
    }

    [util.inspect.custom]() {
        return `Photo ${this.width}x${this.height}`;
    }
}

function encodeBmp(width, height, pixels) {
    const rowBytes = width * 3;
    const padded = (rowBytes + 3) & ~3;
    const headers = 14 + 40;
    const bmp = Buffer.alloc(headers + padded * height);
    bmp.write('BM', 0, 'latin1');
    bmp.writeUInt32LE(bmp.length, 2);
    bmp.writeUInt32LE(headers, 10);
    bmp.writeUInt32LE(40, 14);
    bmp.writeInt32LE(width, 18);
    bmp.writeInt32LE(height, 22);  // positive: bottom row first
    bmp.writeUInt16LE(1, 26);
    bmp.writeUInt16LE(24, 28);
    bmp.writeUInt32LE(padded * height, 34);
    for (let y = 0; y < height; y++)
        pixels.copy(bmp, headers + (height - 1 - y) * padded, y * rowBytes, (y + 1) * rowBytes);
    return bmp;
}

// ---- natively: one malloc'd ReaderBitmap block ----

let posix = null;
function posixApi() {
    if (!posix) {
        const ReaderBitmap = koffi.struct('ReaderBitmap', {
            width: 'int', height: 'int', bitsPerPixel: 'int', stride: 'int', bits: 'uint8_t *',
        });
        const libc = koffi.load(process.platform === 'linux' ? 'libc.so.6' : 'libc.so');
        posix = { ReaderBitmap, libc, free: libc.func('void free(void *block)') };
    }
    return posix;
}

function photoFromReaderBitmap(handle) {
    const api = posixApi();
    try {
        const bitmap = koffi.decode(handle, api.ReaderBitmap);
        const { width, height, bitsPerPixel, stride } = bitmap;
        const source = Buffer.from(koffi.decode(bitmap.bits, 'uint8_t', stride * height));
        const pixels = Buffer.alloc(width * height * 3);
        for (let y = 0; y < height; y++) {
            const row = y * stride;
            if (bitsPerPixel === 24) {
                source.copy(pixels, y * width * 3, row, row + width * 3);
                continue;
            }
            for (let x = 0; x < width; x++)  // 8 bits: grey
                pixels.fill(source[row + x], (y * width + x) * 3, (y * width + x) * 3 + 3);
        }
        return new Photo(width, height, pixels);
    } finally {
        api.free(handle);
    }
}

// ---- on Windows: a GDI bitmap ----

let gdi = null;
function gdiApi() {
    if (!gdi) {
        const user32 = koffi.load('user32.dll');
        const gdi32 = koffi.load('gdi32.dll');
        gdi = {
            user32, gdi32,
            GetDC: user32.func('void *__stdcall GetDC(void *window)'),
            ReleaseDC: user32.func('int __stdcall ReleaseDC(void *window, void *dc)'),
            GetDIBits: gdi32.func('int __stdcall GetDIBits(void *dc, void *bitmap, uint32_t start, uint32_t lines, void *bits, void *info, uint32_t usage)'),
            DeleteObject: gdi32.func('int __stdcall DeleteObject(void *object)'),
        };
    }
    return gdi;
}

function photoFromHbitmap(handle) {
    const api = gdiApi();
    const dc = api.GetDC(null);
    try {
        // A header with room for the masks or colours GetDIBits may add.
        const info = Buffer.alloc(40 + 256 * 4);
        info.writeUInt32LE(40, 0);
        if (!api.GetDIBits(dc, handle, 0, 0, null, info, 0))
            return null;
        const width = info.readInt32LE(4);
        const height = Math.abs(info.readInt32LE(8));
        info.fill(0, 14);
        info.writeInt32LE(-height, 8);  // top row first
        info.writeUInt16LE(1, 12);
        info.writeUInt16LE(24, 14);
        const padded = (width * 3 + 3) & ~3;
        const bits = Buffer.alloc(padded * height);
        if (api.GetDIBits(dc, handle, 0, height, bits, info, 0) !== height)
            return null;
        const pixels = Buffer.alloc(width * height * 3);
        for (let y = 0; y < height; y++)
            bits.copy(pixels, y * width * 3, y * padded, y * padded + width * 3);
        return new Photo(width, height, pixels);
    } finally {
        api.ReleaseDC(null, dc);
        api.DeleteObject(handle);
    }
}

// The module's photo handle (never null here) as a Photo; the handle is gone after.
function takePhoto(handle) {
    return windows ? photoFromHbitmap(handle) : photoFromReaderBitmap(handle);
}

module.exports = { Photo, takePhoto };
