using System;
using System.ComponentModel;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace ReaderDravik
{
    // Loading a library by path and finding its functions: LoadLibraryExW and
    // GetProcAddress on Windows, dlopen and dlsym elsewhere.
    static class NativeLibrary
    {
        internal static readonly bool Windows = Path.DirectorySeparatorChar == '\\';

        // The library's handle, or IntPtr.Zero with the system's reason.
        internal static IntPtr Load(string file, out string error)
        {
            error = null;
            IntPtr handle;
            if (Windows)
            {
                // With a path, the libraries it imports (kx.dll) are looked for in its folder.
                handle = Path.IsPathRooted(file) ? LoadLibraryExW(file, IntPtr.Zero, LoadWithAlteredSearchPath) : LoadLibraryW(file);
                if (handle == IntPtr.Zero) error = new Win32Exception(Marshal.GetLastWin32Error()).Message;
                return handle;
            }
            dlerror();
            handle = dlopen(file, RtldNow);
            if (handle == IntPtr.Zero) error = Marshal.PtrToStringAnsi(dlerror());
            return handle;
        }

        internal static IntPtr Function(IntPtr library, string name)
        {
            return Windows ? GetProcAddress(library, name) : dlsym(library, name);
        }

        // The folder of a loaded library, or null when it cannot be told.
        internal static string FolderOf(IntPtr library, string fileName)
        {
            try
            {
                if (Windows)
                {
                    var path = new StringBuilder(32768);
                    return GetModuleFileNameW(library, path, path.Capacity) == 0 ? null : Path.GetDirectoryName(path.ToString());
                }
                foreach (var line in File.ReadAllLines("/proc/self/maps"))
                {
                    int at = line.IndexOf('/');
                    if (at >= 0 && line.EndsWith("/" + fileName)) return Path.GetDirectoryName(line.Substring(at));
                }
            }
            catch (IOException) { }
            catch (UnauthorizedAccessException) { }
            return null;
        }

        // Natively the photo is one malloc'd block; on Windows a GDI bitmap.
        internal static void Free(IntPtr block) { free(block); }
        internal static void DeleteBitmap(IntPtr bitmap) { DeleteObject(bitmap); }

        const uint LoadWithAlteredSearchPath = 0x8;
        const int RtldNow = 2;

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string file);
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryExW(string file, IntPtr reserved, uint flags);
        [DllImport("kernel32.dll", CharSet = CharSet.Ansi, ExactSpelling = true)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode)]
        static extern int GetModuleFileNameW(IntPtr module, StringBuilder path, int size);
        [DllImport("gdi32.dll")]
        static extern bool DeleteObject(IntPtr handle);

        [DllImport("libdl.so.2")] static extern IntPtr dlopen(string file, int flags);
        [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr library, string name);
        [DllImport("libdl.so.2")] static extern IntPtr dlerror();
        [DllImport("libc.so.6")] static extern void free(IntPtr block);
    }
}
