using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.ExceptionServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
#if !READER_DRAVIK_NO_DRAWING
using System.Drawing;
#endif

namespace ReaderDravik
{
    /// <summary>
    /// The card reader. One Reader of a process may be open at a time (the module has one reader).
    /// <see cref="CardPresented"/>, <see cref="Swiped"/> and <see cref="IdCardRead"/> are raised on the
    /// module's worker threads, with everything they tell read there; a handler may call every query
    /// and <see cref="StopCards"/>/<see cref="StopIdCards"/>, and should return promptly (its worker
    /// waits). Marshal to a UI thread with BeginInvoke, never Invoke. A Reader that is collected while
    /// open, or still open when the process exits, is closed then.
    /// </summary>
    public sealed class Reader : IDisposable
    {
        /// <summary>A new CPU, 4442 memory or M1 card.</summary>
        public event EventHandler<CardEventArgs> CardPresented;

        /// <summary>A magnetic stripe read.</summary>
        public event EventHandler<SwipeEventArgs> Swiped;

        /// <summary>A new identity card, with every field and the photo.</summary>
        public event EventHandler<IdCardEventArgs> IdCardRead;

        /// <summary>
        /// An exception of one of the handlers above; nothing may go back to the module's thread. Without
        /// a handler here the exception is thrown again on the thread pool, where it ends the process as
        /// any unhandled exception does.
        /// </summary>
        public event EventHandler<UnhandledExceptionEventArgs> HandlerFailed;

        // The open reader as the module sees it. It refers to its Reader only
        // weakly: a Reader lost while open is collected and its session closed.
        sealed class Session
        {
            internal readonly NativeModule Module;
            internal readonly WeakReference Owner;
            internal volatile bool CardsRunning, IdCardsRunning;
            internal volatile bool Closing;  // DeinitReader may run: no query from other threads
            internal volatile bool Closed;
            internal Session(NativeModule module, Reader owner)
            {
                Module = module;
                Owner = new WeakReference(owner);
            }
        }

        static readonly object Lock = new object();  // Open, and the end of a close
        static Session openSession;
        [ThreadStatic] static bool inCallback;

        // Kept for the life of the process: a worker may call back until the
        // last DeinitReader has joined it, whatever becomes of the Reader.
        static readonly NativeModule.CardCallback CardThunk = OnCardEvent;
        static readonly NativeModule.IdCardCallback IdCardThunk = OnIdCardEvent;

        // Every answer of a text query fits: one call with a buffer this
        // large, never the size-then-text pair, whose answer can grow between.
        const int TextBufferSize = 256;
        const int CloseRetryMs = 50;
        const int AtExitTimeoutMs = 10000;

        static Reader()
        {
            // Left open, the workers would keep calling into a runtime that
            // shuts down, and Mono waits for them for ever.
            AppDomain.CurrentDomain.ProcessExit += (sender, e) => {
                var session = openSession;
                if (session != null) CloseSession(session, AtExitTimeoutMs);
            };
        }

        readonly string modulePath;
        readonly bool wantCards, wantIdCards;
        readonly EventQueue<CardEventArgs> cards = new EventQueue<CardEventArgs>();
        readonly EventQueue<SwipeEventArgs> swipes = new EventQueue<SwipeEventArgs>();
        readonly EventQueue<IdCard> idCards = new EventQueue<IdCard>();
        volatile Session session;
        Encoding gbk;

        /// <summary>A reader on the module beside the program, or the one the system's search finds.</summary>
        /// <param name="cards">Poll CPU, memory and M1 cards and swipes.</param>
        /// <param name="idCards">Read identity cards.</param>
        public Reader(bool cards = true, bool idCards = true) : this(null, cards, idCards) { }

        /// <summary>A reader on the module at <paramref name="modulePath"/> (reader_dravik.dll, libreader_dravik.so).</summary>
        /// <param name="modulePath">The module's path; with kx beside it, and the reader SDK Lib160.</param>
        /// <param name="cards">Poll CPU, memory and M1 cards and swipes.</param>
        /// <param name="idCards">Read identity cards.</param>
        public Reader(string modulePath, bool cards = true, bool idCards = true)
        {
            this.modulePath = modulePath;
            wantCards = cards;
            wantIdCards = idCards;
            QueueSize = 100;
        }

        /// <summary>Closes the reader of a Reader that was lost while open.</summary>
        ~Reader()
        {
            var lost = session;
            if (lost != null) CloseSession(lost, AtExitTimeoutMs);
        }

        /// <summary>The module's path as given; null for the default.</summary>
        public string ModulePath { get { return modulePath; } }

        /// <summary>True from <see cref="Open"/> until the reader is closed.</summary>
        public bool IsOpen { get { var s = session; return s != null && !s.Closed; } }

        /// <summary>
        /// Whether events are kept for <see cref="WaitForCardAsync"/>, <see cref="WaitForSwipeAsync"/>
        /// and <see cref="WaitForIdCardAsync"/> from <see cref="Open"/> on. Null (the default): for each
        /// kind whose event has no handler at Open. Otherwise, or when false, a kind's events are kept
        /// only from its first wait on, so that a host that never waits keeps none.
        /// </summary>
        public bool? KeepEvents { get; set; }

        /// <summary>How many events of each kind are kept at most for the waits; the oldest go first. 100 by default.</summary>
        public int QueueSize { get; set; }

        /// <summary>
        /// Opens the reader and starts the workers asked for. Throws <see cref="ReaderException"/>:
        /// LoadFailed (naming the file that is missing), SdkMissing, OpenFailed, Busy, StartFailed,
        /// NoCodePage936.
        /// </summary>
        public void Open()
        {
            gbk = CodePage936();
            Session opened;
            lock (Lock)
            {
                if (openSession != null)
                    throw new ReaderException(ReaderErrorCode.Busy, "a Reader of this process is open already: the module has one reader");
                var module = NativeModule.Load(modulePath);
                if (module.InitReader() != 0) throw InitError(module);
                opened = new Session(module, this);
                openSession = opened;
            }
            session = opened;
            GC.ReRegisterForFinalize(this);
            cards.Open(KeepEvents ?? CardPresented == null, QueueSize);
            swipes.Open(KeepEvents ?? Swiped == null, QueueSize);
            idCards.Open(KeepEvents ?? IdCardRead == null, QueueSize);
            try
            {
                if (wantCards)
                {
                    opened.CardsRunning = true;
                    if (opened.Module.ReaderStart(CardThunk, IntPtr.Zero) != 0)
                        throw new ReaderException(ReaderErrorCode.StartFailed, "ReaderStart failed");
                }
                if (wantIdCards)
                {
                    opened.IdCardsRunning = true;
                    if (opened.Module.DiscernIdCard(IdCardThunk, IntPtr.Zero) != 0)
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

        static ReaderException InitError(NativeModule module)
        {
            if (module.Folder != null)
            {
                string sdk = Path.Combine(module.Folder, NativeModule.SdkFile);
                if (!File.Exists(sdk))
                    return new ReaderException(ReaderErrorCode.SdkMissing, "the reader SDK " + sdk + " is missing: put it beside " + module.File);
                return new ReaderException(ReaderErrorCode.OpenFailed, "the reader did not open: " + sdk + " did not load, or the device did not answer");
            }
            return new ReaderException(ReaderErrorCode.OpenFailed,
                "the reader did not open: " + NativeModule.SdkFile + " is missing or did not load, or the device did not answer");
        }

        /// <summary>Stops card polling. From any thread, handlers included: inside a handler it only asks the worker to end.</summary>
        public void StopCards()
        {
            var s = session;
            if (s == null || !s.CardsRunning) return;
            s.CardsRunning = false;  // no event of it from now on
            s.Module.ReaderStop();
        }

        /// <summary>Stops reading identity cards. From any thread, handlers included.</summary>
        public void StopIdCards()
        {
            var s = session;
            if (s == null || !s.IdCardsRunning) return;
            s.IdCardsRunning = false;
            s.Module.StopIdCardDiscern();
        }

        /// <summary>
        /// Stops both workers and closes the reader; every wait then completes with null. From the host's
        /// own threads, not from a handler (InCallback). Throws CloseFailed when a worker is still inside a
        /// handler after <paramref name="timeoutMs"/> (a handler blocked, as on Control.Invoke while this
        /// thread is the UI thread); the reader then stays open.
        /// </summary>
        public void Close(int timeoutMs = 10000)
        {
            var s = session;
            if (s == null) return;
            if (inCallback)
                throw new ReaderException(ReaderErrorCode.InCallback,
                    "Close() inside a handler: call StopCards()/StopIdCards() there, and Close() from your own thread");
            EndWaits();
            if (!CloseSession(s, timeoutMs))
                throw new ReaderException(ReaderErrorCode.CloseFailed,
                    "DeinitReader still refused after " + timeoutMs + " ms: a worker is inside a handler");
            session = null;
            GC.SuppressFinalize(this);
        }

        /// <summary>
        /// Closes the reader; never throws. Inside a handler, or when a worker is still inside one, the
        /// reader is closed on the thread pool as soon as that handler has returned.
        /// </summary>
        public void Dispose()
        {
            try
            {
                Close();
            }
            catch (ReaderException)
            {
                var s = session;
                if (s == null) return;
                s.CardsRunning = s.IdCardsRunning = false;
                EndWaits();
                ThreadPool.QueueUserWorkItem(_ => CloseSession(s, Timeout.Infinite));
            }
        }

        void EndWaits()
        {
            cards.End();
            swipes.End();
            idCards.End();
        }

        // Stops both workers and closes the session: true once closed, false
        // when a worker was still inside a callback after timeoutMs. The last
        // DeinitReader stops both workers itself; it refuses while one is still
        // inside a handler after the module's bound on a callback.
        static bool CloseSession(Session s, int timeoutMs)
        {
            lock (s)
            {
                if (s.Closed) return true;
                s.CardsRunning = s.IdCardsRunning = false;
                s.Closing = true;
                var deadline = DateTime.UtcNow.AddMilliseconds(timeoutMs < 0 ? int.MaxValue : timeoutMs);
                while (s.Module.DeinitReader() != 0)
                {
                    if (DateTime.UtcNow >= deadline) return false;
                    Thread.Sleep(CloseRetryMs);
                }
                lock (Lock)
                {
                    s.Closed = true;
                    if (openSession == s) openSession = null;
                }
                return true;
            }
        }

        // ---- events, raised on the worker's thread ----

        static Reader Receiver(bool cardsWorker)
        {
            var s = openSession;
            if (s == null || !(cardsWorker ? s.CardsRunning : s.IdCardsRunning)) return null;
            return s.Owner.Target as Reader;
        }

        static int OnCardEvent(int ev, int value, IntPtr user)
        {
            Reader reader = Receiver(true);
            if (reader != null) reader.Dispatch(() => reader.RaiseCard(ev));
            return 0;
        }

        static int OnIdCardEvent(int ev, IntPtr user)
        {
            Reader reader = Receiver(false);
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
                Report(e);
            }
            finally
            {
                inCallback = false;
            }
        }

        // A handler's exception never vanishes: HandlerFailed, or thrown again
        // on the thread pool, as .NET treats an exception no one handles.
        void Report(Exception e)
        {
            var failed = HandlerFailed;
            if (failed != null)
            {
                try
                {
                    failed(this, new UnhandledExceptionEventArgs(e, false));
                    return;
                }
                catch (Exception inHandler)
                {
                    e = inHandler;
                }
            }
            var captured = ExceptionDispatchInfo.Capture(e);
            ThreadPool.QueueUserWorkItem(_ => captured.Throw());
        }

        // Everything an event tells is asked here, inside the module's
        // callback: asked later, the answers could be the next card's.
        void RaiseCard(int ev)
        {
            if (ev == 1)
            {
                var swipe = new SwipeEventArgs(MagCardNumber());
                swipes.Put(swipe);
                var swiped = Swiped;
                if (swiped != null) swiped(this, swipe);
                return;
            }
            if (ev < 2 || ev > 4) return;
            var kind = (CardKind)ev;
            string id = kind == CardKind.Cpu ? CpuId() : kind == CardKind.Memory ? MemoryId() : M1Id();
            var card = new CardEventArgs(kind, id, kind == CardKind.Cpu ? CpuCreditCardNumber() : null);
            cards.Put(card);
            var presented = CardPresented;
            if (presented != null) presented(this, card);
        }

        void RaiseIdCard()
        {
            var card = ReadIdCardData();
            if (card == null) return;
            idCards.Put(card);
            var read = IdCardRead;
            if (read != null) read(this, new IdCardEventArgs(card));
        }

        // ---- waits ----

        /// <summary>
        /// The next CPU, 4442 memory or M1 card: the oldest one kept (see <see cref="KeepEvents"/>), or the
        /// next to come. Completes with null once the reader is closed, cancelled with the token.
        /// </summary>
        public Task<CardEventArgs> WaitForCardAsync(CancellationToken cancel = default(CancellationToken))
        {
            return cards.WaitAsync(cancel);
        }

        /// <summary>The next swipe, as <see cref="WaitForCardAsync"/> does for cards.</summary>
        public Task<SwipeEventArgs> WaitForSwipeAsync(CancellationToken cancel = default(CancellationToken))
        {
            return swipes.WaitAsync(cancel);
        }

        /// <summary>The next identity card, as <see cref="WaitForCardAsync"/> does for cards.</summary>
        public Task<IdCard> WaitForIdCardAsync(CancellationToken cancel = default(CancellationToken))
        {
            return idCards.WaitAsync(cancel);
        }

        // ---- queries: a string, or null when the reader has none ----

        // While DeinitReader runs no other thread may be inside the module; a
        // handler it waits for still may.
        NativeModule ModuleForQueries
        {
            get
            {
                var s = session;
                return s == null || s.Closed || (s.Closing && !inCallback) ? null : s.Module;
            }
        }

        string Query(Func<NativeModule, NativeModule.TextQuery> query)
        {
            var module = ModuleForQueries;
            if (module == null) return null;
            var buffer = new byte[TextBufferSize];
            int size = query(module)(buffer);
            return size <= 0 || size > buffer.Length ? null : gbk.GetString(buffer, 0, size - 1);
        }

        /// <summary>The identifier of the CPU card found last, or null.</summary>
        public string CpuId() { return Query(m => m.ReaderGetCpuId); }

        /// <summary>Asks the reader afresh for the credit card number of the CPU card found last; a <see cref="CardEventArgs"/> carries the one read when its card came.</summary>
        public string CpuCreditCardNumber() { return Query(m => m.ReaderGetCpuCreditCardNumber); }

        /// <summary>The identifier of the memory card present, or null.</summary>
        public string MemoryId() { return Query(m => m.ReaderGetMemoryId); }

        /// <summary>The serial number of the M1 card present, or null.</summary>
        public string M1Id() { return Query(m => m.ReaderGetM1Id); }

        /// <summary>The card number of the last swipe, or null.</summary>
        public string MagCardNumber() { return Query(m => m.ReaderGetMagCardNumber); }

        /// <summary>One field of the identity card read last, or null; BadField for a selector outside 1 to 15.</summary>
        public string IdCardField(IdField field)
        {
            if (field < IdField.Name || field > IdField.EndDay)
                throw new ReaderException(ReaderErrorCode.BadField, "no identity card field " + (int)field + ": the fields are " +
                                          string.Join(", ", Enum.GetNames(typeof(IdField))) + ", or the selectors 1 to 15");
            var selector = (int)field;
            return Query(m => buffer => m.GetIdCardData(selector, buffer));
        }

        /// <summary>The identity card read last, or null before any was read.</summary>
        public IdCard ReadIdCardData()
        {
            var fields = new Dictionary<IdField, string>();
            foreach (IdField field in Enum.GetValues(typeof(IdField))) fields[field] = IdCardField(field);
            if (fields[IdField.IdNumber] == null) return null;
            return new IdCard(fields, GetPhoto());
        }

        /// <summary>A new copy of the last identity card's photo, or null.</summary>
        public Photo GetPhoto()
        {
            var module = ModuleForQueries;
            if (module == null) return null;
#if !READER_DRAVIK_NO_DRAWING
            if (NativeLibrary.Windows)
            {
                using (var bitmap = GetPhotoBitmap())
                    return bitmap == null ? null : Photo.FromBitmap(bitmap);
            }
#endif
            IntPtr handle = module.GetIdCardPhoto();
            return handle == IntPtr.Zero ? null : NativeModule.TakeReaderBitmap(handle);
        }

#if !READER_DRAVIK_NO_DRAWING
        /// <summary>Windows: the photo as a new Bitmap (the module's GDI bitmap copied, then deleted), or null; the caller disposes it.</summary>
        public Bitmap GetPhotoBitmap()
        {
            if (!NativeLibrary.Windows) throw new PlatformNotSupportedException("GetPhotoBitmap is for Windows: use GetPhoto().ToBitmap()");
            var module = ModuleForQueries;
            if (module == null) return null;
            IntPtr handle = module.GetIdCardPhoto();
            if (handle == IntPtr.Zero) return null;
            try
            {
                return Image.FromHbitmap(handle);
            }
            finally
            {
                NativeLibrary.DeleteBitmap(handle);
            }
        }
#endif
    }
}
