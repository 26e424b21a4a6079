'use strict';
// The module's exports declared for koffi, once per module file, and the text
// queries decoded from code page 936.

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');

const windows = process.platform === 'win32';
const MODULE_FILE = windows ? 'reader_dravik.dll' : 'libreader_dravik.so';
const SDK_FILE = windows ? 'Lib160.dll' : 'Lib160.so';
const KX_FILE = windows ? 'kx.dll' : 'libkx.so';

// Every export and both callbacks are __stdcall on 32-bit Windows; koffi
// ignores the keyword elsewhere.
const CardCallback = koffi.proto('int __stdcall ReaderCardCallback(int event, int value, void *user)');
const IdCardCallback = koffi.proto('int __stdcall IdCardCallback(int event, void *user)');

const PROTOTYPES = [
    'int __stdcall InitReader(void)',
    'int __stdcall DeinitReader(void)',
    'int __stdcall ReaderStart(ReaderCardCallback *callback, void *user)',
    'int __stdcall ReaderStop(void)',
    'int __stdcall ReaderGetCpuId(uint8_t *buffer)',
    'int __stdcall ReaderGetCpuCreditCardNumber(uint8_t *buffer)',
    'int __stdcall ReaderGetMemoryId(uint8_t *buffer)',
    'int __stdcall ReaderGetM1Id(uint8_t *buffer)',
    'int __stdcall ReaderGetMagCardNumber(uint8_t *buffer)',
    'int __stdcall ReadIdCard(void)',
    'int __stdcall DiscernIdCard(IdCardCallback *callback, void *user)',
    'int __stdcall StopIdCardDiscern(void)',
    'int __stdcall GetIdCardData(int selector, uint8_t *buffer)',
    'void *__stdcall GetIdCardPhoto(void)',
];

// Every answer of a text query fits in 256 bytes. One call with a buffer that
// large, never the size-then-text pair, whose answer can grow in between.
const TEXT_BUFFER_SIZE = 256;

// koffi unloads a library once nothing refers to it: these stay for good.
const modules = new Map();

class ReaderError extends Error {
    constructor(code, message) {
        super(message);
        this.name = 'ReaderError';
        this.code = code;
    }
}

let gbk = null;
function decodeText(bytes) {
    if (!gbk) {
        try {
            gbk = new TextDecoder('gbk');
        } catch (error) {
            throw new ReaderError('NO_GBK', 'this Node.js cannot decode GBK (code page 936): it was built without full ICU');
        }
    }
    return gbk.decode(bytes);
}

// The module's file as given, or the one found by the system's search.
// ReaderError LOAD_FAILED names what is missing: the module itself, the
// image library it imports, or one of its exports (not our module at all).
function loadModule(file) {
    const bare = !/[\\/]/.test(file);
    const key = bare ? file : path.resolve(file);
    let module = modules.get(key);
    if (module)
        return module;
    const folder = bare ? null : path.dirname(key);
    let lib;
    try {
        lib = koffi.load(key);
    } catch (error) {
        throw new ReaderError('LOAD_FAILED', loadFailure(key, folder, error));
    }
    const api = {};
    for (const prototype of PROTOTYPES) {
        const name = /(\w+)\s*\(/.exec(prototype)[1];
        try {
            api[name] = lib.func(prototype);
        } catch (error) {
            throw new ReaderError('LOAD_FAILED', `${key} is not reader_dravik: it has no export ${name}`);
        }
    }
    module = { file: key, folder, api, lib };
    modules.set(key, module);
    return module;
}

function loadFailure(file, folder, error) {
    if (folder && !fs.existsSync(file))
        return `the module ${file} is missing`;
    const kx = folder && path.join(folder, KX_FILE);
    if (kx && !fs.existsSync(kx))
        return `cannot load ${file}: the image library ${kx} is missing: put it beside the module (${error.message})`;
    return `cannot load ${file}: ${error.message}`;
}

// A query(buffer) that answers with a size including the terminator, or -1.
function queryText(query) {
    const buffer = Buffer.alloc(TEXT_BUFFER_SIZE);
    const size = query(buffer);
    if (size <= 0 || size > buffer.length)
        return null;
    return decodeText(buffer.subarray(0, size - 1));
}

module.exports = { CardCallback, IdCardCallback, MODULE_FILE, SDK_FILE, ReaderError, loadModule, queryText, decodeText, windows };
