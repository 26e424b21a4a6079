// The .NET binding (ReaderDravik.dll) on the simulated reader, the way a .NET host uses it.
//   mono ReaderDravikTest.exe MODULE_FOLDER    (with LD_LIBRARY_PATH=MODULE_FOLDER)
// The photo file lands in the current folder. Each test has a watchdog; the
// last line reads "N passed, N failed".
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.Drawing;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using ReaderDravik;

static class Sim
{
    const string Lib = "Lib160.so";  // the copy beside the module, which the module loads too
    [DllImport(Lib)] public static extern void sim_reset();
    [DllImport(Lib)] public static extern void sim_cpu_insert(int slot, byte[] id, int length);
    [DllImport(Lib)] public static extern void sim_cpu_set_credit_number(int slot, string number);
    [DllImport(Lib)] public static extern void sim_memory_insert(byte[] id6);
    [DllImport(Lib)] public static extern void sim_m1_present(byte[] serial4);
    [DllImport(Lib)] public static extern void sim_mag_swipe(byte[] t1, int n1, byte[] t2, int n2, byte[] t3, int n3);
    [DllImport(Lib)] static extern void sim_id_present(IntPtr[] fields, string photoPath);
    [DllImport(Lib)] public static extern int sim_portrait_write(string path, int style);
    [DllImport(Lib)] public static extern int sim_device_open();
    [DllImport(Lib)] public static extern int sim_scenario_load_text(string name, string text, byte[] error, int size);
    [DllImport(Lib)] public static extern int sim_scenario_start();
    [DllImport(Lib)] public static extern void sim_scenario_stop();
    [DllImport(Lib)] public static extern long sim_call_count(int call);
    public const int M1Request = 22;  // sim/lib160/lib160_sim.h

    // Nine fields as bytes (code page 936).
    public static void PresentId(byte[][] fields, string photo = null)
    {
        var handles = fields.Select(f => GCHandle.Alloc(f.Concat(new byte[] { 0 }).ToArray(), GCHandleType.Pinned)).ToArray();
        try
        {
            sim_id_present(handles.Select(h => h.AddrOfPinnedObject()).ToArray(), photo);
        }
        finally
        {
            foreach (var h in handles) h.Free();
        }
    }
}

static class Program
{
    static string moduleFolder;
    static Encoding gbk;

    static int Main(string[] args)
    {
        if (args.Length >= 1 && args[0] == "--open-only") return OpenOnly(args.Length > 1 ? args[1] : null);
        if (args.Length == 1 && args[0] == "--exit-open") return ExitOpen();
        if (args.Length == 1 && args[0] == "--throwing-handler") return ThrowingHandler();
        moduleFolder = Path.GetFullPath(args.Length > 0 ? args[0] : ".");
        gbk = Encoding.GetEncoding(936);
        var tests = new List<KeyValuePair<string, Action>> {
            Test("card events of every kind, with the queries inside the handler", CardEventsOfEveryKind),
            Test("an identity card with a Chinese name and its photo pixel for pixel", ChineseIdCard),
            Test("a stop inside a handler ends that worker alone, at once", StopInsideHandler),
            Test("Close() inside a handler is refused clearly", CloseInsideHandler),
            Test("a handler's exception goes to HandlerFailed, and the worker goes on", HandlerException),
            Test("Close() while cards churn: slow handlers, and a UI thread that handlers BeginInvoke on", CloseWhileCardsChurn),
            Test("errors: a missing SDK, a missing module, a second Open, a bad field", Errors),
            Test("a card event carries the credit card number read when the card came", CreditCardNumberInTheEvent),
            Test("WaitForCardAsync: kept events, cancellation, null once closed, nothing kept for handlers alone", WaitForCardAsync),
            Test("properties, not public fields; the photo class and the dates as the other bindings have them", PropertiesAndNames),
            Test("the identity card: dates, a long-term end date as a value, the photo kept out of ToString", IdCardDates),
            Test("a bad field selector is a ReaderException BadField", BadFieldSelector),
            Test("Dispose() never throws: inside a handler it closes once the handler has returned", DisposeInsideHandler),
            Test("a Reader lost while open is closed when collected", LostReaderIsClosed),
            Test("a module path, and load failures that name the missing file", ModulePathAndLoadFailures),
            Test("a host that returns from Main with the reader open ends", HostThatExitsOpen),
            Test("a handler's exception without HandlerFailed is thrown again on the thread pool", HandlerExceptionWithoutSubscriber),
        };
        int passed = 0, failed = 0;
        foreach (var test in tests)
        {
            string error = RunWithWatchdog(test.Value, TimeSpan.FromSeconds(60));
            if (error == null)
            {
                passed++;
                Console.WriteLine("ok - " + test.Key);
            }
            else
            {
                failed++;
                Console.WriteLine("not ok - " + test.Key + "\n  " + error.Replace("\n", "\n  "));
            }
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    static KeyValuePair<string, Action> Test(string name, Action body) { return new KeyValuePair<string, Action>(name, body); }

    static string RunWithWatchdog(Action body, TimeSpan limit)
    {
        string error = null;
        var thread = new Thread(() => {
            try { Sim.sim_reset(); body(); }
            catch (Exception e) { error = e.ToString(); }
        });
        thread.Start();
        if (thread.Join(limit)) return error;
        Console.WriteLine("watchdog: a test still runs after " + limit.TotalSeconds + " s");
        Console.Out.Flush();
        Environment.Exit(1);
        return null;
    }

    // ---- helpers ----

    static void Check(bool ok, string what) { if (!ok) throw new Exception(what); }

    static void Equal<T>(T want, T got, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(want, got))
            throw new Exception(what + ": want " + want + ", got " + got);
    }

    static void WaitUntil(Func<bool> ready, string what, int ms = 10000)
    {
        var watch = Stopwatch.StartNew();
        while (!ready())
        {
            Check(watch.ElapsedMilliseconds < ms, "no " + what + " within " + ms + " ms");
            Thread.Sleep(10);
        }
    }

    static Reader Open(Reader reader)
    {
        reader.Open();
        return reader;
    }

    static void CloseAndCheck(Reader reader)
    {
        reader.Close();
        Equal(0, Sim.sim_device_open(), "device open after Close()");
    }

    static byte[] B(string text) { return Encoding.ASCII.GetBytes(text); }
    static byte[][] PlainCard(string name, string number)
    {
        return new[] { B(name), B("M"), B("Han"), B("19900105"), B("Road 1"), B(number), B("Office"), B("20150320"), B("20350320") };
    }

    // ---- tests ----

    static void CardEventsOfEveryKind()
    {
        var seen = new ConcurrentQueue<string>();
        var reader = new Reader(idCards: false);
        reader.CardPresented += (s, e) => {
            string asked = e.Kind == CardKind.Cpu ? reader.CpuId() : e.Kind == CardKind.Memory ? reader.MemoryId() : reader.M1Id();
            string credit = e.Kind == CardKind.Cpu ? " " + reader.CpuCreditCardNumber() : "";
            seen.Enqueue(e.Kind + " " + e.Id + " | " + asked + credit);
        };
        reader.Swiped += (s, e) => seen.Enqueue("swipe " + e.Number + " | " + reader.MagCardNumber());
        Open(reader);
        try
        {
            Sim.sim_cpu_set_credit_number(0, "6222021234567890");
            Sim.sim_cpu_insert(0, new byte[] { 0x3B, 0x0A, 0xFF }, 3);
            Sim.sim_memory_insert(new byte[] { 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6 });
            Sim.sim_m1_present(new byte[] { 0xDE, 0xAD, 0xBE, 0xEF });
            var track2 = B(";6222020200112233445=2512?");
            Sim.sim_mag_swipe(null, 0, track2, track2.Length, null, 0);
            WaitUntil(() => seen.Count >= 4, "event of each kind");
            Thread.Sleep(200);
            Equal(string.Join("\n", new[] {
                      "Cpu 3B 0A FF | 3B 0A FF 6222021234567890", "M1 DE AD BE EF | DE AD BE EF",
                      "Memory A1 B2 C3 D4 E5 F6 | A1 B2 C3 D4 E5 F6", "swipe 6222020200112233445 | 6222020200112233445" }),
                  string.Join("\n", seen.OrderBy(x => x, StringComparer.Ordinal)), "events, and the queries inside their handlers");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static byte[] ReadBmpPixels(byte[] bmp, out int width, out int height)
    {
        int offset = BitConverter.ToInt32(bmp, 10), rawHeight = BitConverter.ToInt32(bmp, 22);
        width = BitConverter.ToInt32(bmp, 18);
        height = Math.Abs(rawHeight);
        Check(BitConverter.ToInt16(bmp, 28) == 24, "not a 24-bit BMP");
        int padded = (width * 3 + 3) & ~3;
        var pixels = new byte[width * height * 3];
        for (int y = 0; y < height; y++)
            Buffer.BlockCopy(bmp, offset + (rawHeight > 0 ? height - 1 - y : y) * padded, pixels, y * width * 3, width * 3);
        return pixels;
    }

    static void ChineseIdCard()
    {
        string portrait = Path.GetFullPath("portrait.bmp");
        Equal(0, Sim.sim_portrait_write(portrait, 2), "sim_portrait_write");
        int width, height;
        var want = ReadBmpPixels(File.ReadAllBytes(portrait), out width, out height);
        for (int i = 0; i < want.Length; i += 3)  // the module whitens the near-white pixels
            if (want[i] > 240 && want[i + 1] > 240 && want[i + 2] > 240) want[i] = want[i + 1] = want[i + 2] = 255;

        IdCard card = null;
        string insideName = null;
        Photo insidePhoto = null;
        var reader = new Reader(cards: false);
        reader.IdCardRead += (s, e) => {
            insideName = reader.IdCardField(IdField.Name);
            insidePhoto = reader.GetPhoto();
            card = e.Card;
        };
        Open(reader);
        try
        {
            string[] fields = { "张三", "男", "汉", "19900105", "北京市东城区", "11010119900105123X", "北京市公安局东城分局", "20150320", "20350320" };
            Sim.PresentId(fields.Select(f => gbk.GetBytes(f)).ToArray(), portrait);
            WaitUntil(() => card != null, "identity card event");
            Equal("张三|男|汉|1990|1|5|北京市东城区|11010119900105123X|北京市公安局东城分局|2015|03|20|2035|03|20",
                  string.Join("|", card.Name, card.Sex, card.Nation, card.BirthYear, card.BirthMonth, card.BirthDay, card.Address,
                              card.IdNumber, card.Department, card.StartYear, card.StartMonth, card.StartDay,
                              card.EndYear, card.EndMonth, card.EndDay), "fields");
            Equal("张三", insideName, "the name asked inside the handler");
            foreach (var photo in new[] { card.Photo, insidePhoto })
            {
                Check(photo != null, "no photo");
                Equal(width + "x" + height, photo.Width + "x" + photo.Height, "photo size");
                Check(photo.Pixels.SequenceEqual(want), "photo pixels");
            }
            int w, h;
            Check(ReadBmpPixels(card.Photo.ToBmp(), out w, out h).SequenceEqual(want) && w == width && h == height, "pixels of ToBmp()");
            using (Bitmap bitmap = card.Photo.ToBitmap())
            {
                Color corner = bitmap.GetPixel(width - 1, 0);  // top right: blue, green, red at the end of the top row
                int at = (width - 1) * 3;
                Equal(want[at + 2] + "," + want[at + 1] + "," + want[at], corner.R + "," + corner.G + "," + corner.B, "ToBitmap() top right pixel");
                Check(Photo.FromBitmap(bitmap).Pixels.SequenceEqual(want), "pixels of ToBitmap() read back");
            }
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static void StopInsideHandler()
    {
        foreach (bool cards in new[] { true, false })
        {
            Sim.sim_reset();
            int calls = 0, others = 0;
            long stopMs = -1;
            var reader = new Reader();
            EventHandler<EventArgs> handler = (s, e) => {
                if (Interlocked.Increment(ref calls) != 1) return;
                var watch = Stopwatch.StartNew();
                if (cards) reader.StopCards(); else reader.StopIdCards();
                stopMs = watch.ElapsedMilliseconds;
            };
            if (cards)
            {
                reader.CardPresented += (s, e) => handler(s, e);
                reader.IdCardRead += (s, e) => Interlocked.Increment(ref others);
            }
            else
            {
                reader.IdCardRead += (s, e) => handler(s, e);
                reader.CardPresented += (s, e) => Interlocked.Increment(ref others);
            }
            Open(reader);
            try
            {
                Action<int> present = i => {
                    if (cards) Sim.sim_m1_present(new byte[] { 0x10, 0x20, 0x30, (byte)i });
                    else Sim.PresentId(PlainCard("Li" + i, "11010119900105123" + i));
                };
                present(1);
                WaitUntil(() => stopMs >= 0, "event");
                // On its worker's thread a stop only asks: it cannot wait for itself.
                Check(stopMs < 200, "the stop inside the handler waited " + stopMs + " ms");
                present(2);
                if (cards) Sim.PresentId(PlainCard("Other", "110101199001051239"));
                else Sim.sim_m1_present(new byte[] { 1, 2, 3, 4 });
                WaitUntil(() => others > 0, "event of the worker that still runs");
                Thread.Sleep(300);
                Equal(1, calls, (cards ? "card" : "identity") + " events after the stop");
            }
            finally
            {
                CloseAndCheck(reader);
            }
        }
    }

    static void CloseInsideHandler()
    {
        ReaderErrorCode? code = null;
        var reader = new Reader(cards: false);
        reader.IdCardRead += (s, e) => {
            try { reader.Close(); }
            catch (ReaderException error) { code = error.Code; }
        };
        Open(reader);
        try
        {
            Sim.PresentId(PlainCard("Zhao", "110101199001051231"));
            WaitUntil(() => code != null, "identity card event");
            Equal(ReaderErrorCode.InCallback, code.Value, "Close() inside the handler");
            Check(reader.IsOpen, "the reader closed from inside its handler");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static void HandlerException()
    {
        var failures = new ConcurrentQueue<Exception>();
        int cards = 0;
        var reader = new Reader(idCards: false);
        reader.CardPresented += (s, e) => {
            if (Interlocked.Increment(ref cards) == 1) throw new InvalidOperationException("handler bug");
        };
        reader.HandlerFailed += (s, e) => failures.Enqueue((Exception)e.ExceptionObject);
        Open(reader);
        try
        {
            Sim.sim_m1_present(new byte[] { 1, 1, 1, 1 });
            WaitUntil(() => failures.Count == 1, "HandlerFailed");
            Sim.sim_m1_present(new byte[] { 2, 2, 2, 2 });
            WaitUntil(() => cards == 2, "the card after the failed handler");
            Exception failure;
            failures.TryPeek(out failure);
            Equal("handler bug", failure.Message, "the exception");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    // A UI thread as WinForms or WPF has one: runs what is posted to it
    // (Control.BeginInvoke, Dispatcher.BeginInvoke).
    sealed class UiThread : IDisposable
    {
        readonly BlockingCollection<Action> work = new BlockingCollection<Action>();
        readonly Thread thread;
        public UiThread()
        {
            thread = new Thread(() => { foreach (var action in work.GetConsumingEnumerable()) action(); });
            thread.Start();
        }
        public void BeginInvoke(Action action) { work.Add(action); }
        public void Run(Action action)  // for the test: run it there and wait
        {
            var done = new ManualResetEventSlim();
            Exception error = null;
            work.Add(() => { try { action(); } catch (Exception e) { error = e; } done.Set(); });
            done.Wait();
            if (error != null) throw new Exception("on the UI thread", error);
        }
        public void Dispose() { work.CompleteAdding(); thread.Join(); }
    }

    static void CloseWhileCardsChurn()
    {
        var lines = new StringBuilder();
        for (int i = 0; i < 300; i++)
        {
            string b = (i & 0xFF).ToString("x2");
            lines.AppendFormat("present m1 serial={0}{0}0000\nwait 15ms\npresent cpu slot=0 id=3B{0}\nwait 15ms\n", b);
            lines.AppendFormat("present id name=Wang{0} number=1101011990010{0:D5}\nwait 15ms\n", i);
        }
        var error = new byte[256];
        Equal(0, Sim.sim_scenario_load_text("churn", lines.ToString(), error, error.Length), "scenario: " + Encoding.ASCII.GetString(error));
        Equal(0, Sim.sim_scenario_start(), "sim_scenario_start");
        try
        {
            using (var ui = new UiThread())
            {
                for (int round = 1; round <= 6; round++)
                {
                    int cards = 0, idCards = 0, late = 0;
                    bool closed = false;
                    // Odd rounds: handlers hold their worker longer than a stop
                    // waits for a callback, so that Close() must retry. Even
                    // rounds: handlers hand over to the UI thread, which closes.
                    bool slow = round % 2 == 1;
                    Action<Action> handle = count => {
                        if (closed) Interlocked.Increment(ref late);
                        if (slow) { count(); Thread.Sleep(300); }
                        else ui.BeginInvoke(count);
                    };
                    var reader = new Reader();
                    reader.CardPresented += (s, e) => handle(() => Interlocked.Increment(ref cards));
                    reader.IdCardRead += (s, e) => handle(() => Interlocked.Increment(ref idCards));
                    Open(reader);
                    WaitUntil(() => cards >= 2 && idCards >= 1, "events in round " + round);
                    if (slow) reader.Close();
                    else ui.Run(() => reader.Close());
                    closed = true;
                    Equal(0, Sim.sim_device_open(), "device open after Close() in round " + round);
                    Equal(null, reader.M1Id(), "a query after Close()");
                    Thread.Sleep(150);
                    Equal(0, late, "events after Close() in round " + round);
                }
            }
        }
        finally
        {
            Sim.sim_scenario_stop();
        }
    }

    // The child of Errors: opens a Reader with the module at path, or found on
    // LD_LIBRARY_PATH, and prints the error's code and message.
    static int OpenOnly(string path)
    {
        try
        {
            new Reader(path).Open();
            Console.WriteLine("opened");
        }
        catch (ReaderException error)
        {
            Console.WriteLine(error.Code + ": " + error.Message);
        }
        return 0;
    }

    static string OpenInChild(string libraryPath, string modulePath = null)
    {
        int status;
        return RunChild("--open-only" + (modulePath == null ? "" : " \"" + modulePath + "\""), out status, libraryPath);
    }

    // This program in a process of its own with MODE: its output, once it
    // has ended; fails when it has not ended after 60 s.
    static string RunChild(string mode, out int status, string libraryPath = null)
    {
        var start = new ProcessStartInfo("mono", "\"" + typeof(Program).Assembly.Location + "\" " + mode) {
            UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
            WorkingDirectory = Directory.CreateDirectory(Path.GetFullPath("child")).FullName,
        };
        if (libraryPath != null) start.EnvironmentVariables["LD_LIBRARY_PATH"] = libraryPath;
        using (var child = Process.Start(start))
        {
            var output = child.StandardOutput.ReadToEndAsync();
            var errors = child.StandardError.ReadToEndAsync();
            if (!child.WaitForExit(60000))
            {
                child.Kill();
                throw new Exception("the child " + mode + " still runs after 60 s");
            }
            status = child.ExitCode;
            return (output.Result + errors.Result).Trim();
        }
    }

    static void Errors()
    {
        string lonely = Path.GetFullPath("lonely");
        if (Directory.Exists(lonely)) Directory.Delete(lonely, true);
        Directory.CreateDirectory(lonely);
        // The module with the image library it imports, as a deployment has it.
        foreach (string file in new[] { "libreader_dravik.so", "libkx.so" })
            File.Copy(Path.Combine(moduleFolder, file), Path.Combine(lonely, file));
        string missingSdk = OpenInChild(lonely);
        Check(missingSdk.StartsWith("SdkMissing: ") && missingSdk.Contains(Path.Combine(lonely, "Lib160.so")), "missing SDK: " + missingSdk);
        string missingModule = OpenInChild(Path.Combine(lonely, "nowhere"));
        Check(missingModule.StartsWith("LoadFailed: "), "missing module: " + missingModule);

        var reader = Open(new Reader());
        try
        {
            try { new Reader().Open(); throw new Exception("a second Open() succeeded"); }
            catch (ReaderException error) { Equal(ReaderErrorCode.Busy, error.Code, "a second Open()"); }
            try { reader.IdCardField((IdField)99); throw new Exception("field 99 given"); }
            catch (ReaderException error) { Equal(ReaderErrorCode.BadField, error.Code, "field 99"); }
            Equal(null, reader.CpuId(), "a query with no card");
            Equal(null, reader.GetPhoto(), "the photo with no card");
            Equal(null, reader.ReadIdCardData(), "the identity card with none read");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }
    static void CreditCardNumberInTheEvent()
    {
        var seen = new ConcurrentQueue<CardEventArgs>();
        var reader = new Reader(idCards: false);
        reader.CardPresented += (s, e) => seen.Enqueue(e);
        Open(reader);
        try
        {
            // Both slots in one poll cycle: asked after the second event, the
            // reader answers the slot-5 card's number for both.
            Sim.sim_cpu_set_credit_number(0, "6222021234567890");
            Sim.sim_cpu_set_credit_number(5, "4000123412341234");
            Sim.sim_cpu_insert(0, new byte[] { 0x3B, 0x8F, 0x80, 0x01 }, 4);
            Sim.sim_cpu_insert(5, new byte[] { 0x3B, 0x6D }, 2);
            Sim.sim_m1_present(new byte[] { 0xDE, 0xAD, 0xBE, 0xEF });
            WaitUntil(() => seen.Count >= 3, "three card events");
            Equal("3B 6D 4000123412341234|3B 8F 80 01 6222021234567890|DE AD BE EF ",
                  string.Join("|", seen.Select(e => e.Id + " " + e.CreditCardNumber).OrderBy(x => x, StringComparer.Ordinal)),
                  "each card's own number");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static T Completed<T>(Task<T> task, string what)
    {
        Check(task.Wait(10000), what + " did not complete");
        return task.Result;
    }

    static void WaitForCardAsync()
    {
        var reader = new Reader(idCards: false);  // no handler: its cards are kept from Open on
        Open(reader);
        try
        {
            Sim.sim_m1_present(new byte[] { 0x11, 0x12, 0x13, 0x14 });
            Equal("M1 card 11 12 13 14", Completed(reader.WaitForCardAsync(), "the first wait").ToString(), "the card kept");
            using (var cancel = new CancellationTokenSource())
            {
                var cancelled = reader.WaitForCardAsync(cancel.Token);
                cancel.Cancel();
                try { cancelled.Wait(10000); throw new Exception("a cancelled wait completed"); }
                catch (AggregateException e) { Check(e.InnerException is TaskCanceledException, "cancelled: " + e.InnerException); }
            }
            var pending = reader.WaitForCardAsync();
            Sim.sim_m1_present(new byte[] { 0x21, 0x22, 0x23, 0x24 });
            Equal("M1 card 21 22 23 24", Completed(pending, "the pending wait").ToString(), "the card after the cancelled wait");
            var atClose = reader.WaitForCardAsync();
            reader.Close();
            Equal(null, Completed(atClose, "a wait pending at Close()"), "a wait pending at Close()");
            var after = reader.WaitForCardAsync();
            Check(after.IsCompleted && after.Result == null, "a wait after Close()");
        }
        finally
        {
            CloseAndCheck(reader);
        }

        Sim.sim_reset();
        int handled = 0;
        var withHandler = new Reader(idCards: false);
        withHandler.CardPresented += (s, e) => Interlocked.Increment(ref handled);
        Open(withHandler);
        try
        {
            Sim.sim_m1_present(new byte[] { 0x31, 0x32, 0x33, 0x34 });
            WaitUntil(() => handled == 1, "the handler's card");
            long polls = Sim.sim_call_count(Sim.M1Request);
            WaitUntil(() => Sim.sim_call_count(Sim.M1Request) >= polls + 4, "polls after the card");
            using (var cancel = new CancellationTokenSource(300))
            {
                var wait = withHandler.WaitForCardAsync(cancel.Token);
                try { wait.Wait(10000); throw new Exception("a card kept for a host that only has a handler: " + wait.Result); }
                catch (AggregateException e) { Check(e.InnerException is TaskCanceledException, "cancelled: " + e.InnerException); }
            }
            var next = withHandler.WaitForCardAsync();
            Sim.sim_m1_present(new byte[] { 0x41, 0x42, 0x43, 0x44 });
            Equal("M1 card 41 42 43 44", Completed(next, "a wait of a host with a handler").ToString(), "kept once it waits");
        }
        finally
        {
            CloseAndCheck(withHandler);
        }
    }

    static void PropertiesAndNames()
    {
        // WinForms and WPF data binding see properties only.
        var fields = typeof(Reader).Assembly.GetExportedTypes().Where(t => !t.IsEnum)
            .SelectMany(t => t.GetFields(BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static | BindingFlags.DeclaredOnly)
                              .Select(f => t.Name + "." + f.Name));
        Equal("", string.Join(", ", fields), "public fields");
        Equal("Photo", typeof(IdCard).GetProperty("Photo").PropertyType.Name, "the photo's class");
        foreach (var name in new[] { "BirthDate", "StartDate", "EndDate" })
            Equal(typeof(DateTime?), typeof(IdCard).GetProperty(name).PropertyType, name);
    }

    static void IdCardDates()
    {
        string portrait = Path.GetFullPath("portrait.bmp");
        Equal(0, Sim.sim_portrait_write(portrait, 1), "sim_portrait_write");
        var cards = new ConcurrentQueue<IdCard>();
        var reader = new Reader(cards: false);
        reader.IdCardRead += (s, e) => cards.Enqueue(e.Card);
        Open(reader);
        try
        {
            string[] fields = { "张三", "男", "汉", "19900105", "北京市东城区", "11010119900105123X", "北京市公安局东城分局", "20150320", "20350320" };
            Sim.PresentId(fields.Select(f => gbk.GetBytes(f)).ToArray(), portrait);
            WaitUntil(() => cards.Count == 1, "identity card event");
            fields[5] = "110101195001011234";
            fields[7] = "20200101";
            fields[8] = "长期";
            Sim.PresentId(fields.Select(f => gbk.GetBytes(f)).ToArray(), portrait);
            WaitUntil(() => cards.Count == 2, "the long-term card");
            var card = cards.First();
            var old = cards.Last();
            Equal(new DateTime(1990, 1, 5), card.BirthDate, "BirthDate");
            Equal(new DateTime(2015, 3, 20), card.StartDate, "StartDate");
            Equal(new DateTime(2035, 3, 20), card.EndDate, "EndDate");
            Check(!card.IsLongTerm && old.IsLongTerm, "IsLongTerm");
            Equal(IdCard.LongTerm, old.EndDate, "a long-term EndDate");
            Equal("||", old.EndYear + "|" + old.EndMonth + "|" + old.EndDay, "no 长期 in a year field");
            Equal(new DateTime(2020, 1, 1), old.StartDate, "the long-term card's StartDate");
            // 40 KB of pixels must not land in a log line.
            foreach (string logged in new[] { card.ToString(), old.ToString(), card.Photo.ToString() })
                Check(logged.Length < 1000 && !logged.Contains("System.Byte"), "a logged card: " + logged.Substring(0, Math.Min(200, logged.Length)));
            Check(old.ToString().Contains("to long-term") && old.ToString().Contains("Photo "), "the long-term card logged: " + old);
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static void BadFieldSelector()
    {
        var reader = Open(new Reader(cards: false, idCards: false));
        try
        {
            foreach (int selector in new[] { 0, 16, 99, -1 })
            {
                try { reader.IdCardField((IdField)selector); throw new Exception("field " + selector + " given"); }
                catch (ReaderException error)
                {
                    Equal(ReaderErrorCode.BadField, error.Code, "field " + selector);
                    Check(error.Message.Contains("the selectors 1 to 15"), error.Message);
                }
            }
            Equal(null, reader.IdCardField(IdField.EndDay), "a good selector, no card");
        }
        finally
        {
            CloseAndCheck(reader);
        }
    }

    static void DisposeInsideHandler()
    {
        Exception thrown = null;
        bool disposed = false;
        var reader = new Reader(cards: false);
        reader.IdCardRead += (s, e) => {
            try { reader.Dispose(); }
            catch (Exception error) { thrown = error; }
            disposed = true;
        };
        Open(reader);
        Sim.PresentId(PlainCard("Sun", "110101199001051233"));
        WaitUntil(() => disposed, "identity card event");
        Equal(null, thrown, "Dispose() inside the handler threw");
        WaitUntil(() => !reader.IsOpen && Sim.sim_device_open() == 0, "the reader closed after the handler");
        reader.Dispose();  // again, closed: nothing to do
    }

    static void LostReaderIsClosed()
    {
        // Opened on a thread of its own, so that nothing on this stack keeps
        // it; and no card, as Mono scans the workers' stacks conservatively,
        // where a stale pointer to it could keep it.
        var thread = new Thread(() => {
            var lost = new Reader();
            lost.CardPresented += (s, e) => lost.M1Id();  // its handler refers to it
            lost.Open();
        });
        thread.Start();
        thread.Join();
        WaitUntil(() => {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            return Sim.sim_device_open() == 0;
        }, "the lost reader closed");
        CloseAndCheck(Open(new Reader()));
    }

    static void ModulePathAndLoadFailures()
    {
        var reader = new Reader(Path.Combine(moduleFolder, "libreader_dravik.so"));
        Equal(Path.Combine(moduleFolder, "libreader_dravik.so"), reader.ModulePath, "ModulePath");
        CloseAndCheck(Open(reader));

        string work = Path.GetFullPath("load-failures");
        if (Directory.Exists(work)) Directory.Delete(work, true);
        string noKx = Directory.CreateDirectory(Path.Combine(work, "no-kx")).FullName;
        File.Copy(Path.Combine(moduleFolder, "libreader_dravik.so"), Path.Combine(noKx, "libreader_dravik.so"));
        foreach (var c in new[] {
                     new { Path = Path.Combine(moduleFolder, "Lib160.so"), Says = "has no export InitReader" },
                     new { Path = Path.Combine(noKx, "libreader_dravik.so"), Says = Path.Combine(noKx, "libkx.so") + " is missing" },
                     new { Path = Path.Combine(work, "nowhere", "libreader_dravik.so"), Says = "the module " + Path.Combine(work, "nowhere", "libreader_dravik.so") + " is missing" } })
        {
            // A process of its own, where libkx.so is not loaded yet.
            string said = OpenInChild(work, c.Path);
            Check(said.StartsWith("LoadFailed: ") && said.Contains(c.Says), c.Path + ": " + said);
        }
    }

    // The child of HostThatExitsOpen: cards of each kind keep coming while
    // Main returns with the reader open.
    static int ExitOpen()
    {
        var lines = new StringBuilder();
        for (int i = 0; i < 400; i++)
        {
            string b = (i & 0xFF).ToString("x2");
            lines.AppendFormat("present cpu slot={0} id=3B{1} credit=62220210011223{2:D5}\npresent m1 serial={1}{1}0000\nwait 20ms\n", i % 2 == 0 ? 5 : 0, b, i);
            lines.AppendFormat("present id name=Wang{0} number=1101011990010{0:D5}\nwait 20ms\n", i);
        }
        var error = new byte[256];
        if (Sim.sim_scenario_load_text("churn", lines.ToString(), error, error.Length) != 0 || Sim.sim_scenario_start() != 0)
            throw new Exception("the scenario did not start");
        int events = 0;
        var enough = new ManualResetEventSlim();
        var reader = new Reader();
        EventHandler<EventArgs> count = (s, e) => { if (Interlocked.Increment(ref events) >= 20) enough.Set(); };
        reader.CardPresented += (s, e) => count(s, e);
        reader.IdCardRead += (s, e) => count(s, e);
        reader.Open();
        enough.Wait(30000);
        Console.WriteLine(events + " events; leaving with the reader open");
        return 0;
    }

    static void HostThatExitsOpen()
    {
        int runs = int.Parse(Environment.GetEnvironmentVariable("EXIT_RUNS") ?? "3");
        for (int run = 1; run <= runs; run++)
        {
            int status;
            string output = RunChild("--exit-open", out status);
            Equal(0, status, "run " + run + ": " + output);
            Check(output.Contains("leaving with the reader open"), "run " + run + ": " + output);
        }
    }

    // The child of HandlerExceptionWithoutSubscriber.
    static int ThrowingHandler()
    {
        AppDomain.CurrentDomain.UnhandledException += (s, e) => {
            Console.WriteLine("unhandled: " + ((Exception)e.ExceptionObject).Message);
            Console.Out.Flush();
        };
        var reader = new Reader(idCards: false);
        reader.CardPresented += (s, e) => { throw new InvalidOperationException("handler bug"); };
        reader.Open();
        Sim.sim_m1_present(new byte[] { 0x61, 0x62, 0x63, 0x64 });
        Thread.Sleep(20000);
        Console.WriteLine("survived");
        reader.Dispose();
        return 0;
    }

    static void HandlerExceptionWithoutSubscriber()
    {
        int status;
        string output = RunChild("--throwing-handler", out status);
        Check(output.Contains("unhandled: handler bug") && !output.Contains("survived"), "the child said: " + output);
        Check(status != 0, "the child ended with 0");
    }
}
