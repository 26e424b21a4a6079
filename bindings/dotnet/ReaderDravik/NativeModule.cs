using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace ReaderDravik
{
    // The module's exports, __stdcall on 32-bit Windows and the platform's
    // default elsewhere, found by name in the file loaded. Each file is loaded
    // once for the process and kept: the module may call back until its last
    // DeinitReader, whatever becomes of the Readers.
    sealed class NativeModule
    {
        internal static readonly string ModuleFile = NativeLibrary.Windows ? "reader_dravik.dll" : "libreader_dravik.so";
        internal static readonly string SdkFile = NativeLibrary.Windows ? "Lib160.dll" : "Lib160.so";
        internal static readonly string KxFile = NativeLibrary.Windows ? "kx.dll" : "libkx.so";

        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int CardCallback(int ev, int value, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int IdCardCallback(int ev, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int Call();
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int TextQuery(byte[] buffer);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int FieldQuery(int selector, byte[] buffer);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int StartCards(CardCallback callback, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate int StartIdCards(IdCardCallback callback, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)] internal delegate IntPtr PhotoQuery();

        static readonly object LoadLock = new object();
        static readonly Dictionary<string, NativeModule> Loaded = new Dictionary<string, NativeModule>(StringComparer.Ordinal);

        internal readonly string File;    // as loaded: a full path, or a bare name
        internal readonly string Folder;  // null when it cannot be told
        internal readonly Call InitReader, DeinitReader, ReaderStop, StopIdCardDiscern;
        internal readonly StartCards ReaderStart;
        internal readonly StartIdCards DiscernIdCard;
        internal readonly TextQuery ReaderGetCpuId, ReaderGetCpuCreditCardNumber, ReaderGetMemoryId, ReaderGetM1Id, ReaderGetMagCardNumber;
        internal readonly FieldQuery GetIdCardData;
        internal readonly PhotoQuery GetIdCardPhoto;
        readonly IntPtr library;

        // The module at path; without one, the module beside the program if
        // it is there, else the one the system's search finds.
        internal static NativeModule Load(string path)
        {
            string file = path;
            if (file == null)
            {
                string beside = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, ModuleFile);
                file = System.IO.File.Exists(beside) ? beside : ModuleFile;
            }
            else if (file.IndexOfAny(new[] { '/', '\\' }) >= 0)
            {
                file = Path.GetFullPath(file);
            }
            lock (LoadLock)
            {
                NativeModule module;
                if (!Loaded.TryGetValue(file, out module))
                {
                    module = new NativeModule(file);
                    Loaded.Add(file, module);
                }
                return module;
            }
        }

        NativeModule(string file)
        {
            File = file;
            bool bare = !Path.IsPathRooted(file);
            string error;
            library = NativeLibrary.Load(file, out error);
            if (library == IntPtr.Zero) throw LoadFailure(file, bare ? null : Path.GetDirectoryName(file), error);
            Folder = bare ? NativeLibrary.FolderOf(library, ModuleFile) : Path.GetDirectoryName(file);
            InitReader = Export<Call>("InitReader");
            DeinitReader = Export<Call>("DeinitReader");
            ReaderStart = Export<StartCards>("ReaderStart");
            ReaderStop = Export<Call>("ReaderStop");
            ReaderGetCpuId = Export<TextQuery>("ReaderGetCpuId");
            ReaderGetCpuCreditCardNumber = Export<TextQuery>("ReaderGetCpuCreditCardNumber");
            ReaderGetMemoryId = Export<TextQuery>("ReaderGetMemoryId");
            ReaderGetM1Id = Export<TextQuery>("ReaderGetM1Id");
            ReaderGetMagCardNumber = Export<TextQuery>("ReaderGetMagCardNumber");
            DiscernIdCard = Export<StartIdCards>("DiscernIdCard");
            StopIdCardDiscern = Export<Call>("StopIdCardDiscern");
            GetIdCardData = Export<FieldQuery>("GetIdCardData");
            GetIdCardPhoto = Export<PhotoQuery>("GetIdCardPhoto");
        }

        T Export<T>(string name) where T : class
        {
            IntPtr function = NativeLibrary.Function(library, name);
            if (function == IntPtr.Zero)
                throw new ReaderException(ReaderErrorCode.LoadFailed, File + " is not reader_dravik: it has no export " + name);
            return (T)(object)Marshal.GetDelegateForFunctionPointer(function, typeof(T));
        }

        // Names what is missing: the module itself, or the image library it imports.
        static ReaderException LoadFailure(string file, string folder, string error)
        {
            string message = "cannot load " + file + ": " + error;
            if (folder != null && !System.IO.File.Exists(file))
                message = "the module " + file + " is missing";
            else if (folder != null && !System.IO.File.Exists(Path.Combine(folder, KxFile)))
                message = "cannot load " + file + ": the image library " + Path.Combine(folder, KxFile) +
                          " is missing: put it beside the module (" + error + ")";
            return new ReaderException(ReaderErrorCode.LoadFailed, message);
        }

        // Natively the photo is one malloc'd block: this header, then the pixels.
        [StructLayout(LayoutKind.Sequential)]
        struct ReaderBitmap
        {
            public int Width, Height, BitsPerPixel, Stride;
            public IntPtr Bits;
        }

        // The module's malloc'd bitmap as a Photo; the block is freed.
        internal static Photo TakeReaderBitmap(IntPtr handle)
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
                return new Photo(width, height, pixels);
            }
            finally
            {
                NativeLibrary.Free(handle);
            }
        }
    }
}
