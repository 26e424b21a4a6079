// ReaderDravik.cs: the reader_dravik card reader for .NET, in one file to add
// to a project. Events are raised on the module's worker threads; marshal
// them to a UI thread with BeginInvoke, never Invoke (see README.md).
//
// Compile with READER_DRAVIK_NO_DRAWING to leave out System.Drawing (the
// Bitmap members), for hosts without it.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
#if !READER_DRAVIK_NO_DRAWING
using System.Drawing;
using System.Drawing.Imaging;
#endif

namespace ReaderDravik
{
    public enum CardKind { M1 = 2, Memory = 3, Cpu = 4 }

    // The identity card's fields, as GetIdCardData's selectors.
    public enum IdField
    {
        Name = 1, Sex, Nation, BirthYear, BirthMonth, BirthDay, Address, IdNumber, Department,
        StartYear, StartMonth, StartDay, EndYear, EndMonth, EndDay,
    }

    public enum ReaderErrorCode
    {
        LoadFailed, SdkMissing, OpenFailed, StartFailed, Busy, InCallback, CloseFailed, BadField, NoCodePage936,
    }

    public sealed class ReaderException : Exception
    {
        public ReaderException(ReaderErrorCode code, string message) : base(message) { Code = code; }
        public ReaderErrorCode Code { get; private set; }
    }

    public sealed class CardEventArgs : EventArgs
    {
        internal CardEventArgs(CardKind kind, string id) { Kind = kind; Id = id; }
        public CardKind Kind { get; private set; }
        public string Id { get; private set; }  // hex bytes, "3B 0A FF"
    }

    public sealed class SwipeEventArgs : EventArgs
    {
        internal SwipeEventArgs(string number) { Number = number; }
        public string Number { get; private set; }  // null when track 2 gave none
    }

    public sealed class IdCardEventArgs : EventArgs
    {
        internal IdCardEventArgs(IdCard card) { Card = card; }
        public IdCard Card { get; private set; }
    }

    // An identity card as read: every field (null when the card gave none),
    // the dates in parts, and the photo (null without one).
    public sealed class IdCard
    {
        public string Name, Sex, Nation, BirthYear, BirthMonth, BirthDay, Address, IdNumber, Department,
                      StartYear, StartMonth, StartDay, EndYear, EndMonth, EndDay;
        public ReaderPhoto Photo;
    }

    // 24-bit pixels: blue, green, red, top row first, 3 * Width bytes a row.
    public sealed class ReaderPhoto
    {
        public ReaderPhoto(int width, int height, byte[] pixels)
        {
            if (pixels.Length != width * height * 3) throw new ArgumentException("pixels: 3 * width * height bytes");
            Width = width;
            Height = height;
            Pixels = pixels;
        }

        public int Width { get; private set; }
        public int Height { get; private set; }
        public byte[] Pixels { get; private set; }

        // The photo as the bytes of a 24-bit BMP file.
        public byte[] ToBmp()
        {
            int row = Width * 3, padded = (row + 3) & ~3, headers = 14 + 40;
            var bmp = new byte[headers + padded * Height];
            bmp[0] = (byte)'B';
            bmp[1] = (byte)'M';
            Put32(bmp, 2, bmp.Length);
            Put32(bmp, 10, headers);
            Put32(bmp, 14, 40);
            Put32(bmp, 18, Width);
            Put32(bmp, 22, Height);  // positive: bottom row first
            bmp[26] = 1;
            bmp[28] = 24;
            Put32(bmp, 34, padded * Height);
            for (int y = 0; y < Height; y++)
                Buffer.BlockCopy(Pixels, y * row, bmp, headers + (Height - 1 - y) * padded, row);
            return bmp;
        }

        static void Put32(byte[] to, int at, int value)
        {
            for (int i = 0; i < 4; i++) to[at + i] = (byte)(value >> (8 * i));
        }

#if !READER_DRAVIK_NO_DRAWING
        // A new Bitmap of the photo; the caller disposes it.
        public Bitmap ToBitmap()
        {
            var bitmap = new Bitmap(Width, Height, PixelFormat.Format24bppRgb);
            var data = bitmap.LockBits(new Rectangle(0, 0, Width, Height), ImageLockMode.WriteOnly, PixelFormat.Format24bppRgb);
            try
            {
                for (int y = 0; y < Height; y++)
                    Marshal.Copy(Pixels, y * Width * 3, data.Scan0 + y * data.Stride, Width * 3);
            }
            finally
            {
                bitmap.UnlockBits(data);
            }
            return bitmap;
        }

        public static ReaderPhoto FromBitmap(Bitmap bitmap)
        {
            int width = bitmap.Width, height = bitmap.Height;
            var pixels = new byte[width * height * 3];
            var data = bitmap.LockBits(new Rectangle(0, 0, width, height), ImageLockMode.ReadOnly, PixelFormat.Format24bppRgb);
            try
            {
                for (int y = 0; y < height; y++)
                    Marshal.Copy(data.Scan0 + y * data.Stride, pixels, y * width * 3, width * 3);
            }
            finally
            {
                bitmap.UnlockBits(data);
            }
            return new ReaderPhoto(width, height, pixels);
        }
#endif
    }

    // The card reader. One Reader of a process may be open at a time (the
    // module has one reader). CardPresented, Swiped and IdCardRead are raised
    // on the module's worker threads; a handler may call every query and
    // StopCards/StopIdCards, and should return promptly (its worker waits).
    public sealed class Reader : IDisposable
    {
        public event EventHandler<CardEventArgs> CardPresented;
        public event EventHandler<SwipeEventArgs> Swiped;
        public event EventHandler<IdCardEventArgs> IdCardRead;
        // A handler's exception: nothing may go back to the module's thread.
        public event EventHandler<UnhandledExceptionEventArgs> HandlerFailed;

        static readonly object Lock = new object();
        static Reader current;
        [ThreadStatic] static bool inCallback;

        // Kept for the life of the process: a worker may call back until the
        // last DeinitReader has joined it, whatever becomes of the Reader.
        static readonly Native.CardCallback CardThunk = OnCardEvent;
        static readonly Native.IdCardCallback IdCardThunk = OnIdCardEvent;

        // Every answer of a text query fits: one call with a buffer this
        // large, never the size-then-text pair, whose answer can grow between.
        const int TextBufferSize = 256;

        readonly bool wantCards, wantIdCards;
        volatile bool open, cardsRunning, idCardsRunning;
        volatile bool closing;  // DeinitReader may run: no query from other threads
        Encoding gbk;

        public Reader(bool cards = true, bool idCards = true)
        {
            wantCards = cards;
            wantIdCards = idCards;
        }

        public bool IsOpen { get { return open; } }

        // Opens the reader and starts the workers asked for.
        public void Open()
        {
            gbk = CodePage936();
            lock (Lock)
            {
                if (current != null)
                    throw new ReaderException(ReaderErrorCode.Busy, "a Reader of this process is open already: the module has one reader");
                int opened;
                try
                {
                    opened = Native.InitReader();
                }
                catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException || e is BadImageFormatException)
                {
                    throw new ReaderException(ReaderErrorCode.LoadFailed, "cannot load " + Native.ModuleFile + ": " + e.Message);
                }
                if (opened != 0)
                    throw InitError();
                open = true;
                closing = false;
                current = this;
            }
            try
            {
                if (wantCards)
                {
                    cardsRunning = true;
                    if (Native.ReaderStart(CardThunk, IntPtr.Zero) != 0)
                        throw new ReaderException(ReaderErrorCode.StartFailed, "ReaderStart failed");
                }
                if (wantIdCards)
                {
                    idCardsRunning = true;
                    if (Native.DiscernIdCard(IdCardThunk, IntPtr.Zero) != 0)
                        throw new ReaderException(ReaderErrorCode.StartFailed, "DiscernIdCard failed");
                }
            }
            catch
            {
                Close();
                throw;
            }
        }

        static Encoding CodePage936()
        {
            try
            {
                return Encoding.GetEncoding(936);
            }
            catch (Exception e) when (e is NotSupportedException || e is ArgumentException)
            {
                throw new ReaderException(ReaderErrorCode.NoCodePage936,
                    "code page 936 is not available: on .NET Core and .NET 5+ call " +
                    "Encoding.RegisterProvider(CodePagesEncodingProvider.Instance) first; on Mono install its CJK encodings");
            }
        }

        static ReaderException InitError()
        {
            string folder = Native.ModuleFolder();
            if (folder != null)
            {
                string sdk = Path.Combine(folder, Native.SdkFile);
                if (!File.Exists(sdk))
                    return new ReaderException(ReaderErrorCode.SdkMissing, "the reader SDK " + sdk + " is missing: put it beside " + Native.ModuleFile);
                return new ReaderException(ReaderErrorCode.OpenFailed, "the reader did not open: " + sdk + " did not load, or the device did not answer");
            }
            return new ReaderException(ReaderErrorCode.OpenFailed,
                "the reader did not open: " + Native.SdkFile + " is missing or did not load, or the device did not answer");
        }

        // From any thread, handlers included: inside a handler it only asks
        // the worker to end and returns at once.
        public void StopCards()
        {
            if (!cardsRunning) return;
            cardsRunning = false;  // no event of it from now on
            Native.ReaderStop();
        }

        public void StopIdCards()
        {
            if (!idCardsRunning) return;
            idCardsRunning = false;
            Native.StopIdCardDiscern();
        }

        // Stops both workers and closes the reader; from the host's own
        // thread, not from a handler (ReaderErrorCode.InCallback). Throws
        // ReaderErrorCode.CloseFailed when a worker is still inside a handler
        // after timeoutMs (a handler blocked, as on Control.Invoke while this
        // thread is the UI thread); the reader then stays open.
        public void Close(int timeoutMs = 10000)
        {
            if (!open) return;
            if (inCallback)
                throw new ReaderException(ReaderErrorCode.InCallback,
                    "Close() inside a handler: call StopCards()/StopIdCards() there, and Close() from your own thread");
            cardsRunning = idCardsRunning = false;
            closing = true;
            // The last DeinitReader stops both workers itself; it refuses while
            // one is still inside a handler after the module's bound on a callback.
            var deadline = DateTime.UtcNow.AddMilliseconds(timeoutMs);
            while (Native.DeinitReader() != 0)
            {
                if (DateTime.UtcNow >= deadline)
                    throw new ReaderException(ReaderErrorCode.CloseFailed,
                        "DeinitReader still refused after " + timeoutMs + " ms: a worker is inside a handler");
                Thread.Sleep(50);
            }
            lock (Lock)
            {
                open = false;
                current = null;
            }
        }

        public void Dispose() { Close(); }

        // ---- events, raised on the worker's thread ----

        static int OnCardEvent(int ev, int value, IntPtr user)
        {
            Reader reader = current;
            if (reader != null) reader.Dispatch(() => reader.RaiseCard(ev));
            return 0;
        }

        static int OnIdCardEvent(int ev, IntPtr user)
        {
            Reader reader = current;
            if (reader != null) reader.Dispatch(reader.RaiseIdCard);
            return 0;
        }

        void Dispatch(Action raise)
        {
            inCallback = true;
            try
            {
                raise();
            }
            catch (Exception e)
            {
                var failed = HandlerFailed;
                if (failed != null) failed(this, new UnhandledExceptionEventArgs(e, false));
                else System.Diagnostics.Trace.TraceError("reader_dravik handler: " + e);
            }
            finally
            {
                inCallback = false;
            }
        }

        void RaiseCard(int ev)
        {
            if (!cardsRunning) return;
            if (ev == 1)
            {
                var swiped = Swiped;
                if (swiped != null) swiped(this, new SwipeEventArgs(MagCardNumber()));
                return;
            }
            if (ev < 2 || ev > 4) return;
            var kind = (CardKind)ev;
            string id = kind == CardKind.Cpu ? CpuId() : kind == CardKind.Memory ? MemoryId() : M1Id();
            var presented = CardPresented;
            if (presented != null) presented(this, new CardEventArgs(kind, id));
        }

        void RaiseIdCard()
        {
            if (!idCardsRunning) return;
            var card = ReadIdCardData();
            var read = IdCardRead;
            if (card != null && read != null) read(this, new IdCardEventArgs(card));
        }

        // ---- queries: a string, or null when the reader has none ----

        delegate int TextQuery(byte[] buffer);

        // While DeinitReader runs no other thread may be inside the module; a
        // handler it waits for still may.
        bool OpenForQueries { get { return open && (!closing || inCallback); } }

        string Query(TextQuery query)
        {
            if (!OpenForQueries) return null;
            var buffer = new byte[TextBufferSize];
            int size = query(buffer);
            return size <= 0 || size > buffer.Length ? null : gbk.GetString(buffer, 0, size - 1);
        }

        public string CpuId() { return Query(Native.ReaderGetCpuId); }
        public string CpuCreditCardNumber() { return Query(Native.ReaderGetCpuCreditCardNumber); }
        public string MemoryId() { return Query(Native.ReaderGetMemoryId); }
        public string M1Id() { return Query(Native.ReaderGetM1Id); }
        public string MagCardNumber() { return Query(Native.ReaderGetMagCardNumber); }

        // One field of the identity card read last.
        public string IdCardField(IdField field)
        {
            if (field < IdField.Name || field > IdField.EndDay)
                throw new ReaderException(ReaderErrorCode.BadField, "no identity card field " + (int)field + ": the selectors are 1 to 15");
            return Query(buffer => Native.GetIdCardData((int)field, buffer));
        }

        // The identity card read last, or null before any was read.
        public IdCard ReadIdCardData()
        {
            string number = IdCardField(IdField.IdNumber);
            if (number == null) return null;
            return new IdCard {
                Name = IdCardField(IdField.Name), Sex = IdCardField(IdField.Sex), Nation = IdCardField(IdField.Nation),
                BirthYear = IdCardField(IdField.BirthYear), BirthMonth = IdCardField(IdField.BirthMonth),
                BirthDay = IdCardField(IdField.BirthDay), Address = IdCardField(IdField.Address), IdNumber = number,
                Department = IdCardField(IdField.Department), StartYear = IdCardField(IdField.StartYear),
                StartMonth = IdCardField(IdField.StartMonth), StartDay = IdCardField(IdField.StartDay),
                EndYear = IdCardField(IdField.EndYear), EndMonth = IdCardField(IdField.EndMonth),
                EndDay = IdCardField(IdField.EndDay), Photo = GetPhoto(),
            };
        }

        // A new copy of the last identity card's photo, or null.
        public ReaderPhoto GetPhoto()
        {
            if (!OpenForQueries) return null;
#if !READER_DRAVIK_NO_DRAWING
            if (Native.Windows)
            {
                using (var bitmap = GetPhotoBitmap())
                    return bitmap == null ? null : ReaderPhoto.FromBitmap(bitmap);
            }
#endif
            IntPtr handle = Native.GetIdCardPhoto();
            return handle == IntPtr.Zero ? null : Native.TakeReaderBitmap(handle);
        }

#if !READER_DRAVIK_NO_DRAWING
        // Windows: the photo as a new Bitmap (the module's GDI bitmap copied,
        // then deleted), or null; the caller disposes it.
        public Bitmap GetPhotoBitmap()
        {
            if (!Native.Windows) throw new PlatformNotSupportedException("GetPhotoBitmap is for Windows: use GetPhoto().ToBitmap()");
            if (!OpenForQueries) return null;
            IntPtr handle = Native.GetIdCardPhoto();
            if (handle == IntPtr.Zero) return null;
            try
            {
                return Image.FromHbitmap(handle);
            }
            finally
            {
                Native.DeleteObject(handle);
            }
        }
#endif
    }

    static class Native
    {
        internal static readonly bool Windows = Path.DirectorySeparatorChar == '\\';
        const string Module = "reader_dravik";  // reader_dravik.dll, libreader_dravik.so
        internal static readonly string ModuleFile = Windows ? "reader_dravik.dll" : "libreader_dravik.so";
        internal static readonly string SdkFile = Windows ? "Lib160.dll" : "Lib160.so";

        // __stdcall on 32-bit Windows; the platform's default elsewhere.
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate int CardCallback(int ev, int value, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        internal delegate int IdCardCallback(int ev, IntPtr user);

        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int InitReader();
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int DeinitReader();
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderStart(CardCallback callback, IntPtr user);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderStop();
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderGetCpuId(byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderGetCpuCreditCardNumber(byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderGetMemoryId(byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderGetM1Id(byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int ReaderGetMagCardNumber(byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int DiscernIdCard(IdCardCallback callback, IntPtr user);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int StopIdCardDiscern();
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern int GetIdCardData(int selector, byte[] buffer);
        [DllImport(Module, CallingConvention = CallingConvention.StdCall)] internal static extern IntPtr GetIdCardPhoto();

        [DllImport("gdi32.dll")] internal static extern bool DeleteObject(IntPtr handle);
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode)] static extern IntPtr GetModuleHandleW(string name);
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode)] static extern int GetModuleFileNameW(IntPtr module, StringBuilder path, int size);
        [DllImport("libc.so.6", EntryPoint = "free")] static extern void Free(IntPtr block);

        // Natively the photo is one malloc'd block: this header, then the pixels.
        [StructLayout(LayoutKind.Sequential)]
        struct ReaderBitmap
        {
            public int Width, Height, BitsPerPixel, Stride;
            public IntPtr Bits;
        }

        internal static ReaderPhoto TakeReaderBitmap(IntPtr handle)
        {
            try
            {
                var bitmap = (ReaderBitmap)Marshal.PtrToStructure(handle, typeof(ReaderBitmap));
                int width = bitmap.Width, height = bitmap.Height;
                var pixels = new byte[width * height * 3];
                var row = new byte[bitmap.Stride];
                for (int y = 0; y < height; y++)
                {
                    Marshal.Copy(bitmap.Bits + y * bitmap.Stride, row, 0, bitmap.Stride);
                    if (bitmap.BitsPerPixel == 24)
                        Buffer.BlockCopy(row, 0, pixels, y * width * 3, width * 3);
                    else  // 8 bits: grey
                        for (int x = 0; x < width; x++)
                            pixels[(y * width + x) * 3] = pixels[(y * width + x) * 3 + 1] = pixels[(y * width + x) * 3 + 2] = row[x];
                }
                return new ReaderPhoto(width, height, pixels);
            }
            finally
            {
                Free(handle);
            }
        }

        // The folder of the loaded module, or null when it cannot be told.
        internal static string ModuleFolder()
        {
            try
            {
                if (Windows)
                {
                    IntPtr module = GetModuleHandleW(ModuleFile);
                    var path = new StringBuilder(32768);
                    return module == IntPtr.Zero || GetModuleFileNameW(module, path, path.Capacity) == 0
                        ? null : Path.GetDirectoryName(path.ToString());
                }
                foreach (var line in File.ReadAllLines("/proc/self/maps"))
                {
                    int at = line.IndexOf('/');
                    if (at >= 0 && line.EndsWith("/" + ModuleFile)) return Path.GetDirectoryName(line.Substring(at));
                }
            }
            catch (IOException) { }
            catch (UnauthorizedAccessException) { }
            return null;
        }
    }
}
