// Types of reader-client.js, the client of the reader service for web pages.

export declare const PROTOCOL: 1;
export declare const DEFAULT_URL: string;

/** Codes of ReaderError. */
export type ReaderErrorCode =
  | 'not-running' | 'origin-refused' | 'not-connected' | 'disconnected' | 'closed' | 'timeout'
  | 'service-stopped' | 'too-many-pages' | 'overflow' | 'bad-message' | 'too-large' | 'bad-url'
  | 'reader-unavailable' | 'discern-running' | 'no-card' | 'read-pending' | 'photo-gone'
  | 'bad-request' | 'unknown-request' | 'unsupported-protocol' | string;

export declare class ReaderError extends Error {
  readonly code: ReaderErrorCode;
  constructor(code: ReaderErrorCode, message: string);
}

export type Want = 'cards' | 'idcards';

export interface ReaderClientOptions {
  /** Default ws://127.0.0.1:47811/. */
  url?: string;
  /** Started on every connection, again after each reconnect. */
  want?: Want[];
  photo?: { format?: 'png' | 'bmp'; delivery?: 'base64' | 'url' };
  /** Default {firstDelayMs: 500, maxDelayMs: 15000}; false: no reconnect. */
  reconnect?: { firstDelayMs?: number; maxDelayMs?: number } | false;
  requestTimeoutMs?: number;
  /** A WebSocket implementation where there is no global one. */
  WebSocket?: unknown;
}

export interface ReaderStatus {
  type: 'status';
  reader: { open: boolean; polling: boolean; discern: boolean; problem: string | null };
  page: { cards: boolean; idcards: boolean };
  pages: number;
  lost: number;
}

export interface Welcome {
  type: 'welcome';
  protocol: number;
  service: string;
  limits: { maxMessageBytes: number; queueLimit: number };
}

export type CardEvent =
  | { type: 'card'; seq: number; kind: 'cpu'; id: string | null; creditCardNumber: string | null }
  | { type: 'card'; seq: number; kind: 'memory' | 'm1'; id: string | null }
  | { type: 'card'; seq: number; kind: 'mag'; number: string | null };

export interface DateParts { year: string | null; month: string | null; day: string | null }

export interface Photo {
  readonly format: 'png' | 'bmp';
  readonly width: number;
  readonly height: number;
  /** The one-time URL, when the page asked for delivery 'url': good once, for a short while, for this
   * page while it is connected; blob() and bitmap() fetch it. */
  readonly url: string | null;
  blob(): Promise<Blob>;
  bitmap(): Promise<ImageBitmap>;
}

export interface IdCard {
  /** The event's sequence number; null for a card from read(). */
  seq: number | null;
  /** UTF-8 texts; null for a field the card did not give. Dates as "19900105"; a long-term end as its text. */
  fields: {
    name: string | null; sex: string | null; nation: string | null; birthday: string | null;
    address: string | null; idNumber: string | null; department: string | null;
    validFrom: string | null; validTo: string | null;
  };
  /** The date parts as the module gives them (the birth month and day without a leading zero). */
  dates: { birth: DateParts; validFrom: DateParts; validTo: DateParts };
  photo: Photo | null;
}

export interface ReaderClientEventMap {
  connected: CustomEvent<Welcome>;
  disconnected: CustomEvent<{ code: number; reason: string; error: ReaderError }>;
  status: CustomEvent<ReaderStatus>;
  card: CustomEvent<CardEvent>;
  idcard: CustomEvent<IdCard>;
  error: CustomEvent<ReaderError>;
}

export declare class ReaderClient extends EventTarget {
  constructor(options?: ReaderClientOptions);
  readonly url: string;
  readonly connected: boolean;
  lastError: ReaderError | null;
  lastStatus: ReaderStatus | null;
  connect(): this;
  close(): void;
  start(...what: (Want | Want[])[]): Promise<ReaderStatus>;
  stop(...what: (Want | Want[])[]): Promise<ReaderStatus>;
  status(): Promise<ReaderStatus>;
  read(): Promise<IdCard>;
  addEventListener<K extends keyof ReaderClientEventMap>(
    type: K, listener: (event: ReaderClientEventMap[K]) => void, options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
}
