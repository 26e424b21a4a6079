Attribute VB_Name = "ReaderDravik"
' reader_dravik for VB6 and VBA: the declarations of reader_dravik.h, whose
' comments are the reference for each function (what it returns, buffer
' sizes, threads, stopping). Import this module into the project and deploy
' reader_dravik.dll beside the program (for VBA: in a folder on the PATH, or
' give Lib its full path).
'
' - Every function is stdcall, as VB calls them.
' - A text query takes the first byte of a buffer: pass bytes(0) of a Byte
'   array of 256 bytes (every answer fits), or ByVal vbNullString to ask for
'   the size only. The answer is the reader's bytes in code page 936 (GBK),
'   whatever the system's code page; convert them with
'   MultiByteToWideChar(936, ...) before showing them. Identifiers, card
'   numbers, the ID number and the dates are ASCII.
' - GetIdCardPhoto gives an HBITMAP that the caller owns: DeleteObject it.
' - ReaderStart and DiscernIdCard take AddressOf a Public Function in a
'   standard module:
'     Public Function OnCard(ByVal cardEvent As Long, ByVal value As Long, ByVal user As Long) As Long
'     Public Function OnIdCard(ByVal cardEvent As Long, ByVal user As Long) As Long
'   (user As LongPtr under VBA7). They run on the module's worker threads,
'   which the VB runtime does not know: in them do no more than post a
'   message to a window of yours (PostMessage) and return; everything else,
'   the queries included, in the window's handler. In the IDE, and in VBA,
'   prefer ReadIdCard on a timer, which needs no callback.
Option Explicit

' The version of these declarations and of the module they come with.
' READER_DRAVIK_VERSION = major * 10000 + minor * 100 + patch.
Public Const READER_DRAVIK_VERSION_MAJOR As Long = 1
Public Const READER_DRAVIK_VERSION_MINOR As Long = 0
Public Const READER_DRAVIK_VERSION_PATCH As Long = 0
Public Const READER_DRAVIK_VERSION As Long = READER_DRAVIK_VERSION_MAJOR * 10000 + READER_DRAVIK_VERSION_MINOR * 100 + _
    READER_DRAVIK_VERSION_PATCH

' Events of the card callback.
Public Const CARD_EVENT_MAG As Long = 1    ' a magnetic stripe was swiped and read
Public Const CARD_EVENT_M1 As Long = 2     ' a new M1 card serial number
Public Const CARD_EVENT_MEMORY As Long = 3 ' a new 4442 memory card identifier
Public Const CARD_EVENT_CPU As Long = 4    ' a new CPU card identifier, in either slot

' Event of the identity card callback.
Public Const IDCARD_EVENT_READ As Long = 1 ' a new identity card was read

' Selectors of GetIdCardData.
Public Const IDCARD_NAME As Long = 1
Public Const IDCARD_SEX As Long = 2
Public Const IDCARD_NATION As Long = 3
Public Const IDCARD_BIRTH_YEAR As Long = 4
Public Const IDCARD_BIRTH_MONTH As Long = 5  ' leading "0" dropped: "1" for January
Public Const IDCARD_BIRTH_DAY As Long = 6    ' leading "0" dropped
Public Const IDCARD_ADDRESS As Long = 7
Public Const IDCARD_ID_NUMBER As Long = 8
Public Const IDCARD_DEPARTMENT As Long = 9
Public Const IDCARD_START_YEAR As Long = 10
Public Const IDCARD_START_MONTH As Long = 11 ' as stored: "01" for January
Public Const IDCARD_START_DAY As Long = 12
' A long-term card's end year is the two characters for "long-term" (bytes
' B3 A4 C6 DA), not digits; its end month and day are empty.
Public Const IDCARD_END_YEAR As Long = 13
Public Const IDCARD_END_MONTH As Long = 14
Public Const IDCARD_END_DAY As Long = 15

#If VBA7 Then
Public Declare PtrSafe Function InitReader Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function InitIdCard Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function DeinitReader Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function DeinitIdCard Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function ReaderStart Lib "reader_dravik.dll" (ByVal callback As LongPtr, ByVal user As LongPtr) As Long
Public Declare PtrSafe Function ReaderStop Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function ReaderGetCpuId Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare PtrSafe Function ReaderGetCpuCreditCardNumber Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare PtrSafe Function ReaderGetMemoryId Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare PtrSafe Function ReaderGetM1Id Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare PtrSafe Function ReaderGetMagCardNumber Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare PtrSafe Function ReadIdCard Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function DiscernIdCard Lib "reader_dravik.dll" (ByVal callback As LongPtr, ByVal user As LongPtr) As Long
Public Declare PtrSafe Function StopIdCardDiscern Lib "reader_dravik.dll" () As Long
Public Declare PtrSafe Function GetIdCardData Lib "reader_dravik.dll" (ByVal selector As Long, ByRef buffer As Any) As Long
Public Declare PtrSafe Function GetIdCardPhoto Lib "reader_dravik.dll" () As LongPtr
#Else
Public Declare Function InitReader Lib "reader_dravik.dll" () As Long
Public Declare Function InitIdCard Lib "reader_dravik.dll" () As Long
Public Declare Function DeinitReader Lib "reader_dravik.dll" () As Long
Public Declare Function DeinitIdCard Lib "reader_dravik.dll" () As Long
Public Declare Function ReaderStart Lib "reader_dravik.dll" (ByVal callback As Long, ByVal user As Long) As Long
Public Declare Function ReaderStop Lib "reader_dravik.dll" () As Long
Public Declare Function ReaderGetCpuId Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare Function ReaderGetCpuCreditCardNumber Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare Function ReaderGetMemoryId Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare Function ReaderGetM1Id Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare Function ReaderGetMagCardNumber Lib "reader_dravik.dll" (ByRef buffer As Any) As Long
Public Declare Function ReadIdCard Lib "reader_dravik.dll" () As Long
Public Declare Function DiscernIdCard Lib "reader_dravik.dll" (ByVal callback As Long, ByVal user As Long) As Long
Public Declare Function StopIdCardDiscern Lib "reader_dravik.dll" () As Long
Public Declare Function GetIdCardData Lib "reader_dravik.dll" (ByVal selector As Long, ByRef buffer As Any) As Long
Public Declare Function GetIdCardPhoto Lib "reader_dravik.dll" () As Long
#End If
