{ A host as Delphi builds it, through the package's ReaderDravik unit (built
  here by Free Pascal in Delphi mode for 32-bit Windows): every one of the
  sixteen functions, both callbacks with their user value, the selectors, the
  texts in code page 936 and the photo as an HBITMAP. A wrong calling
  convention, name, parameter or constant in the unit fails a step or the
  process.

  It needs the simulated reader playing a scenario (LIB160_SIM_SCENARIO)
  that keeps a card of every kind on the reader and swipes once. One line per
  step; the exit code is the number of failed steps. }
program delphi_host;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

uses
  Windows, ReaderDravik;

const
  WaitMs = 20000; { Wine is slow }
  IdNumber = '310115197808090011';

type
  TEvents = record
    Cpu, Memory, M1, Mag, IdCard: THandle;
    CpuId, Credit, MemoryId, M1Id, MagNumber, IdInCallback: AnsiString;
    WrongUser: Boolean;
  end;
  PEvents = ^TEvents;
  { Every query but GetIdCardData. }
  TQuery = function(Buffer: PAnsiChar): Integer; stdcall;

var
  Events: TEvents;
  Failures: Integer = 0;

procedure Step(const What: AnsiString; Result, Expected: Integer);
begin
  Write(What, ' ', Result);
  if Result <> Expected then
  begin
    Write(' FAILED, expected ', Expected);
    Inc(Failures);
  end;
  WriteLn;
end;

procedure Check(const What: AnsiString; const Got, Expected: AnsiString);
begin
  Write(What, ' "', Got, '"');
  if Got <> Expected then
  begin
    Write(' FAILED, expected "', Expected, '"');
    Inc(Failures);
  end;
  WriteLn;
end;

{ The answer of a query as the header says to take it: the size first, then
  a buffer of that size. }
function Answer(Query: TQuery): AnsiString;
var
  Size: Integer;
begin
  Result := '';
  Size := Query(nil);
  if Size <= 0 then Exit;
  SetLength(Result, Size);
  if Query(PAnsiChar(Result)) <> Size then Exit;
  SetLength(Result, Size - 1);
end;

function Field(Selector: Integer): AnsiString;
var
  Buffer: array[0..255] of AnsiChar;
begin
  if GetIdCardData(Selector, @Buffer[0]) > 0 then Result := PAnsiChar(@Buffer[0]) else Result := '';
end;

{ A field's GBK bytes as UTF-16. }
function WideField(Selector: Integer): WideString;
var
  Bytes: AnsiString;
  Count: Integer;
begin
  Result := '';
  Bytes := Field(Selector);
  Count := MultiByteToWideChar(936, 0, PAnsiChar(Bytes), Length(Bytes), nil, 0);
  if Count <= 0 then Exit;
  SetLength(Result, Count);
  MultiByteToWideChar(936, 0, PAnsiChar(Bytes), Length(Bytes), PWideChar(Result), Count);
end;

function OnCard(Event, Value: Integer; User: Pointer): Integer; stdcall;
var
  E: PEvents;
begin
  Result := 0;
  E := PEvents(User);
  if (E <> @Events) or (Value <> 0) then
  begin
    Events.WrongUser := True;
    Exit;
  end;
  case Event of
    CARD_EVENT_CPU:
      begin
        E^.CpuId := Answer(ReaderGetCpuId);
        E^.Credit := Answer(ReaderGetCpuCreditCardNumber);
        SetEvent(E^.Cpu);
      end;
    CARD_EVENT_MEMORY:
      begin
        E^.MemoryId := Answer(ReaderGetMemoryId);
        SetEvent(E^.Memory);
      end;
    CARD_EVENT_M1:
      begin
        E^.M1Id := Answer(ReaderGetM1Id);
        SetEvent(E^.M1);
      end;
    CARD_EVENT_MAG:
      begin
        E^.MagNumber := Answer(ReaderGetMagCardNumber);
        SetEvent(E^.Mag);
      end;
  end;
end;

function OnIdCard(Event: Integer; User: Pointer): Integer; stdcall;
var
  E: PEvents;
begin
  Result := 0;
  E := PEvents(User);
  if E <> @Events then
  begin
    Events.WrongUser := True;
    Exit;
  end;
  if Event = IDCARD_EVENT_READ then
  begin
    E^.IdInCallback := Field(IDCARD_ID_NUMBER);
    { A read inside the callback answers -1: discern runs. }
    if ReadIdCard <> -1 then Events.WrongUser := True;
    SetEvent(E^.IdCard);
  end;
end;

{ The scenario presents the card a moment after the reader opened. }
function ReadCardWithin(Ms: Integer): Integer;
var
  Waited: Integer;
begin
  Waited := 0;
  while Waited < Ms do
  begin
    if ReadIdCard = 0 then
    begin
      Result := 0;
      Exit;
    end;
    Sleep(100);
    Inc(Waited, 100);
  end;
  Result := ReadIdCard;
end;

function Heard(Event: THandle): Integer;
begin
  if WaitForSingleObject(Event, WaitMs) = WAIT_OBJECT_0 then Result := 1 else Result := 0;
end;

var
  Photo: TReaderBitmapHandle;
  Bits: BITMAP;
begin
  Events.Cpu := CreateEvent(nil, True, False, nil);
  Events.Memory := CreateEvent(nil, True, False, nil);
  Events.M1 := CreateEvent(nil, True, False, nil);
  Events.Mag := CreateEvent(nil, True, False, nil);
  Events.IdCard := CreateEvent(nil, True, False, nil);

  Step('ReaderStart before InitReader', ReaderStart(OnCard, @Events), -1);
  Step('InitReader', InitReader, 0);
  Step('InitIdCard', InitIdCard, 0);
  Step('DeinitIdCard', DeinitIdCard, 0);

  Step('ReadIdCard', ReadCardWithin(WaitMs), 0);
  Step('ID number size', GetIdCardData(IDCARD_ID_NUMBER, nil), Length(IdNumber) + 1);
  Check('ID number', Field(IDCARD_ID_NUMBER), IdNumber);
  Step('name in code page 936', Ord(WideField(IDCARD_NAME) = WideString(#$738B#$4E94)), 1);
  Check('birth year', Field(IDCARD_BIRTH_YEAR), '1978');
  Check('birth month', Field(IDCARD_BIRTH_MONTH), '8');
  Check('birth day', Field(IDCARD_BIRTH_DAY), '9');
  Check('start month', Field(IDCARD_START_MONTH), '01');
  Check('end year', Field(IDCARD_END_YEAR), '2030');
  Check('end day', Field(IDCARD_END_DAY), '01');
  Step('selector past the last', GetIdCardData(IDCARD_END_DAY + 1, nil), -1);
  Photo := GetIdCardPhoto;
  Step('photo', Ord(Photo <> 0), 1);
  if Photo <> 0 then
  begin
    Step('photo size', GetObject(Photo, SizeOf(Bits), @Bits), SizeOf(Bits));
    Step('photo width', Bits.bmWidth, 102);
    Step('photo height', Bits.bmHeight, 126);
    DeleteObject(Photo);
  end;

  Step('ReaderStart', ReaderStart(OnCard, @Events), 0);
  Step('CPU card heard', Heard(Events.Cpu), 1);
  Step('memory card heard', Heard(Events.Memory), 1);
  Step('M1 card heard', Heard(Events.M1), 1);
  Step('swipe heard', Heard(Events.Mag), 1);
  Check('CPU identifier', Events.CpuId, '3B 8F 80 01 80 4F 0C A0');
  Check('credit card number', Events.Credit, '6222021001122334455');
  Check('memory identifier', Events.MemoryId, 'A2 13 10 91 FF FF');
  Check('M1 serial', Events.M1Id, '5F 3A 9C 12');
  Check('swiped number', Events.MagNumber, '6222021001122334455');

  Step('DiscernIdCard', DiscernIdCard(OnIdCard, @Events), 0);
  Step('identity card heard', Heard(Events.IdCard), 1);
  Check('ID number in the callback', Events.IdInCallback, IdNumber);
  Step('user given back', Ord(Events.WrongUser), 0);
  Step('StopIdCardDiscern', StopIdCardDiscern, 0);
  Step('ReaderStop', ReaderStop, 0);
  Step('ReaderStop again', ReaderStop, -1);
  Step('DeinitReader', DeinitReader, 0);
  Step('DeinitReader unbalanced', DeinitReader, -1);

  if Failures = 0 then WriteLn('delphi host: all steps passed') else WriteLn('delphi host: some steps failed');
  ExitCode := Failures;
end.
