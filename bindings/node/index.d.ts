/// <reference types="node" />
import { EventEmitter } from 'events';

/** What went wrong, in ReaderError.code. */
export type ReaderErrorCode =
    | 'LOAD_FAILED'   // the module, the image library it imports, or one of its exports is missing
    | 'SDK_MISSING'   // no Lib160 beside the module
    | 'OPEN_FAILED'   // the SDK did not load or the device did not answer
    | 'BUSY'          // a Reader of this process is open already
    | 'START_FAILED'
    | 'CLOSE_FAILED'  // a worker was still inside a callback after close's timeout
    | 'BAD_FIELD'     // no such identity card field or selector
    | 'NO_GBK';       // a Node.js built without full ICU

export declare class ReaderError extends Error {
    constructor(code: ReaderErrorCode, message: string);
    readonly name: 'ReaderError';
    readonly code: ReaderErrorCode;
}

/** The holder's photo: 24-bit pixels, blue, green, red, top row first, 3 * width bytes a row. */
export declare class Photo {
    constructor(width: number, height: number, pixels: Buffer);
    readonly width: number;
    readonly height: number;
    readonly pixels: Buffer;
    /** The photo as the bytes of a 24-bit BMP file. */
    readonly bmp: Buffer;
    /** The size only: a logged card does not carry the pixels. */
    toJSON(): { width: number; height: number };
}

/** The end date of a card that is valid for good. */
export declare const LONG_TERM: 'long-term';

/** The names of the identity card's fields, in the order of their selectors 1 to 15. */
export type IdField =
    | 'name' | 'sex' | 'nation' | 'birthYear' | 'birthMonth' | 'birthDay' | 'address' | 'idNumber'
    | 'department' | 'startYear' | 'startMonth' | 'startDay' | 'endYear' | 'endMonth' | 'endDay';
export declare const ID_FIELDS: readonly IdField[];

/**
 * An identity card as read. Each field is the module's text, or null when the
 * card did not give it; the dates are local midnight of their day, or null
 * when the parts make no date. A long-term card's endDate is LONG_TERM, and
 * its endYear, endMonth and endDay are null.
 */
export declare class IdCard {
    readonly name: string | null;
    readonly sex: string | null;
    readonly nation: string | null;
    readonly birthYear: string | null;
    /** Without a leading zero: "1" for January. */
    readonly birthMonth: string | null;
    readonly birthDay: string | null;
    readonly address: string | null;
    readonly idNumber: string | null;
    readonly department: string | null;
    readonly startYear: string | null;
    /** As stored: "01" for January. */
    readonly startMonth: string | null;
    readonly startDay: string | null;
    readonly endYear: string | null;
    readonly endMonth: string | null;
    readonly endDay: string | null;
    readonly birthDate: Date | null;
    readonly startDate: Date | null;
    readonly endDate: Date | typeof LONG_TERM | null;
    readonly photo: Photo | null;
    /** The fields and the dates (as YYYY-MM-DD), the photo as its size only. */
    toJSON(): Record<string, string | null | { width: number; height: number }>;
}

/** A CPU, 4442 memory or M1 card, with what the reader told of it when it came. */
export interface CardEvent {
    kind: 'cpu' | 'memory' | 'm1';
    /** Its identifier in hex bytes ("3B 0A FF"). */
    id: string | null;
    /** A CPU card's credit card number, read when the card came; null for the others, or when it has none. */
    creditCardNumber: string | null;
}

/** A magnetic stripe read: track 2's card number, or null when it held none. */
export interface SwipeEvent {
    number: string | null;
}

export interface ReaderOptions {
    /** The module's path (default reader_dravik.dll / libreader_dravik.so, found by the system's search). */
    library?: string;
    /** Poll CPU, memory and M1 cards and swipes (default true). */
    cards?: boolean;
    /** Read identity cards (default true). */
    idCards?: boolean;
}

export interface ReaderEvents {
    card: [card: CardEvent];
    swipe: [swipe: SwipeEvent];
    idcard: [card: IdCard];
    /** A listener's exception, or an async listener's rejection. */
    error: [error: unknown];
}

export declare class Reader extends EventEmitter {
    constructor(options?: ReaderOptions);
    readonly isOpen: boolean;

    on<K extends keyof ReaderEvents>(event: K, listener: (...args: ReaderEvents[K]) => void | Promise<void>): this;
    once<K extends keyof ReaderEvents>(event: K, listener: (...args: ReaderEvents[K]) => void | Promise<void>): this;
    off<K extends keyof ReaderEvents>(event: K, listener: (...args: ReaderEvents[K]) => void | Promise<void>): this;
    addListener<K extends keyof ReaderEvents>(event: K, listener: (...args: ReaderEvents[K]) => void | Promise<void>): this;
    removeListener<K extends keyof ReaderEvents>(event: K, listener: (...args: ReaderEvents[K]) => void | Promise<void>): this;
    emit<K extends keyof ReaderEvents>(event: K, ...args: ReaderEvents[K]): boolean;

    /** Opens the reader and starts the workers asked for; rejects with a ReaderError. */
    open(): Promise<this>;
    /** Stops the card worker; resolves once it has ended. From a listener too. */
    stopCards(): Promise<void>;
    /** Stops the identity card worker; resolves once it has ended. From a listener too. */
    stopIdCards(): Promise<void>;
    /**
     * Stops both workers and closes the reader. Rejects with CLOSE_FAILED when a
     * worker is still inside a callback after timeoutMs (default 10000); the
     * reader then stays open.
     */
    close(options?: { timeoutMs?: number }): Promise<void>;

    cpuId(): string | null;
    cpuCreditCardNumber(): string | null;
    memoryId(): string | null;
    m1Id(): string | null;
    magCardNumber(): string | null;
    /** One field of the identity card read last, by name or selector (1 to 15); throws BAD_FIELD for another. */
    idCardField(field: IdField | number): string | null;
    /** A new copy of the last identity card's photo, or null. */
    photo(): Photo | null;
    /** The identity card read last, or null before any was read. */
    idCard(): IdCard | null;
}
