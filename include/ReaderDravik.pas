{ reader_dravik for Delphi and Free Pascal (mode Delphi): the declarations of
  reader_dravik.h, whose comments are the reference for each function (what
  it returns, buffer sizes, threads, stopping). Add this unit to the project
  and deploy reader_dravik.dll beside the program.

  - Every function and both callbacks are stdcall, as the header's
    READER_CALL; a callback of yours must be declared stdcall too.
  - Texts are the reader's bytes in code page 936 (GBK), whatever the system's
    ANSI code page: pass a buffer of 256 bytes (every answer fits), or call
    with nil first for the size, and convert with
    MultiByteToWideChar(936, 0, Buffer, -1, ...). Do not take them as an
    AnsiString of the system's code page. Identifiers, card numbers, the ID
    number and the dates are ASCII.
  - Callbacks run on the module's two worker threads, never on the main
    thread: hand over with TThread.Queue or PostMessage, never
    TThread.Synchronize (a stop on the main thread would wait for a worker
    that waits for the main thread). An exception that leaves a callback ends
    the program: catch everything inside it.
  - GetIdCardPhoto gives an HBITMAP that the caller owns and frees with
    DeleteObject. }
unit ReaderDravik;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
  ReaderDravikLib = 'reader_dravik.dll';

  { The version of these declarations and of the module they come with.
    READER_DRAVIK_VERSION = major * 10000 + minor * 100 + patch. }
  READER_DRAVIK_VERSION_MAJOR = 1;
  READER_DRAVIK_VERSION_MINOR = 0;
  READER_DRAVIK_VERSION_PATCH = 0;
  READER_DRAVIK_VERSION = READER_DRAVIK_VERSION_MAJOR * 10000 + READER_DRAVIK_VERSION_MINOR * 100 +
    READER_DRAVIK_VERSION_PATCH;

  { Events of TReaderCardCallback. }
  CARD_EVENT_MAG = 1;    { a magnetic stripe was swiped and read }
  CARD_EVENT_M1 = 2;     { a new M1 card serial number }
  CARD_EVENT_MEMORY = 3; { a new 4442 memory card identifier }
  CARD_EVENT_CPU = 4;    { a new CPU card identifier, in either slot }

  { Event of TIdCardCallback. }
  IDCARD_EVENT_READ = 1; { a new identity card was read }

  { Selectors of GetIdCardData. }
  IDCARD_NAME = 1;
  IDCARD_SEX = 2;
  IDCARD_NATION = 3;
  IDCARD_BIRTH_YEAR = 4;
  IDCARD_BIRTH_MONTH = 5;  { leading '0' dropped: '1' for January }
  IDCARD_BIRTH_DAY = 6;    { leading '0' dropped }
  IDCARD_ADDRESS = 7;
  IDCARD_ID_NUMBER = 8;
  IDCARD_DEPARTMENT = 9;
  IDCARD_START_YEAR = 10;
  IDCARD_START_MONTH = 11; { as stored: '01' for January }
  IDCARD_START_DAY = 12;
  { A long-term card's end year is the two characters for "long-term" (bytes
    B3 A4 C6 DA), not digits; its end month and day are empty. }
  IDCARD_END_YEAR = 13;
  IDCARD_END_MONTH = 14;
  IDCARD_END_DAY = 15;

type
  { The photo: an HBITMAP. }
  TReaderBitmapHandle = THandle;

  { On the card poll worker's thread: Event is one of CARD_EVENT_*, Value is
    always 0, User the value given to ReaderStart. The result is ignored. }
  TReaderCardCallback = function(Event, Value: Integer; User: Pointer): Integer; stdcall;
  { On the identity discern worker's thread, once the new card's fields and
    photo are in place: Event is IDCARD_EVENT_READ. }
  TIdCardCallback = function(Event: Integer; User: Pointer): Integer; stdcall;

function InitReader: Integer; stdcall; external ReaderDravikLib;
function InitIdCard: Integer; stdcall; external ReaderDravikLib;
function DeinitReader: Integer; stdcall; external ReaderDravikLib;
function DeinitIdCard: Integer; stdcall; external ReaderDravikLib;
function ReaderStart(Callback: TReaderCardCallback; User: Pointer): Integer; stdcall; external ReaderDravikLib;
function ReaderStop: Integer; stdcall; external ReaderDravikLib;
function ReaderGetCpuId(Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function ReaderGetCpuCreditCardNumber(Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function ReaderGetMemoryId(Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function ReaderGetM1Id(Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function ReaderGetMagCardNumber(Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function ReadIdCard: Integer; stdcall; external ReaderDravikLib;
function DiscernIdCard(Callback: TIdCardCallback; User: Pointer): Integer; stdcall; external ReaderDravikLib;
function StopIdCardDiscern: Integer; stdcall; external ReaderDravikLib;
function GetIdCardData(Selector: Integer; Buffer: PAnsiChar): Integer; stdcall; external ReaderDravikLib;
function GetIdCardPhoto: TReaderBitmapHandle; stdcall; external ReaderDravikLib;

implementation

initialization
  { The callbacks run on threads that the RTL did not start. Without this the
    memory manager of a program that starts no thread of its own takes no
    lock, and a callback that makes a string corrupts the heap. }
  IsMultiThread := True;
end.
