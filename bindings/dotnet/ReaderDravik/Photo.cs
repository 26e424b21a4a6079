using System;
using System.Runtime.InteropServices;
#if !READER_DRAVIK_NO_DRAWING
using System.Drawing;
using System.Drawing.Imaging;
#endif

namespace ReaderDravik
{
    /// <summary>
    /// The holder's photo: 24-bit pixels, blue, green, red, top row first, 3 * <see cref="Width"/>
    /// bytes a row.
    /// </summary>
    public sealed class Photo
    {
        /// <summary>A photo of the given pixels, 3 * width * height bytes.</summary>
        public Photo(int width, int height, byte[] pixels)
        {
            if (pixels == null || pixels.Length != width * height * 3)
                throw new ArgumentException("pixels: 3 * width * height bytes", "pixels");
            Width = width;
            Height = height;
            Pixels = pixels;
        }

        /// <summary>Its width in pixels.</summary>
        public int Width { get; private set; }

        /// <summary>Its height in pixels.</summary>
        public int Height { get; private set; }

        /// <summary>Blue, green, red, top row first, 3 * <see cref="Width"/> bytes a row.</summary>
        public byte[] Pixels { get; private set; }

        /// <summary>The photo as the bytes of a 24-bit BMP file.</summary>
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

        /// <summary>Its size: a logged card does not carry the pixels.</summary>
        public override string ToString() { return "Photo " + Width + "x" + Height; }

#if !READER_DRAVIK_NO_DRAWING
        /// <summary>A new <see cref="Bitmap"/> of the photo; the caller disposes it.</summary>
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

        /// <summary>The pixels of a <see cref="Bitmap"/> as a photo.</summary>
        public static Photo FromBitmap(Bitmap bitmap)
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
            return new Photo(width, height, pixels);
        }
#endif
    }
}
