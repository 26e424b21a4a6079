// ReaderDravik.cs on the simulated reader, the way a .NET host uses it.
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
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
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
        if (args.Length == 1 && args[0] == "--open-only") return OpenOnly();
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
        ReaderPhoto insidePhoto = null;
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
                Check(ReaderPhoto.FromBitmap(bitmap).Pixels.SequenceEqual(want), "pixels of ToBitmap() read back");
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

    // The child of Errors: opens a Reader with the module found on
    // LD_LIBRARY_PATH and prints the error's code and message.
    static int OpenOnly()
    {
        try
        {
            new Reader().Open();
            Console.WriteLine("opened");
        }
        catch (ReaderException error)
        {
            Console.WriteLine(error.Code + ": " + error.Message);
        }
        return 0;
    }

    static string OpenInChild(string libraryPath)
    {
        var start = new ProcessStartInfo("mono", "\"" + typeof(Program).Assembly.Location + "\" --open-only") {
            UseShellExecute = false, RedirectStandardOutput = true,
        };
        start.EnvironmentVariables["LD_LIBRARY_PATH"] = libraryPath;
        using (var child = Process.Start(start))
        {
            string output = child.StandardOutput.ReadToEnd();
            Check(child.WaitForExit(30000), "the child did not end");
            return output.Trim();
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
}
