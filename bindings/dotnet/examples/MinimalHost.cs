// Prints every card, saves each holder's photo, closes on Enter.
//   MinimalHost.exe   (reader_dravik.dll, Lib160.dll and kx.dll beside it)
using System;
using System.IO;
using ReaderDravik;

static class MinimalHost
{
    static int Main()
    {
        // .NET Core and .NET 5+ only:
        // System.Text.Encoding.RegisterProvider(System.Text.CodePagesEncodingProvider.Instance);
        using (var reader = new Reader())
        {
            // On the module's threads: Console is thread-safe. A UI would
            // hand over with BeginInvoke here.
            reader.CardPresented += (s, e) => Console.WriteLine(e.Kind.ToString().ToLowerInvariant() + " card " + e.Id);
            reader.Swiped += (s, e) => Console.WriteLine("swipe " + e.Number);
            reader.IdCardRead += (s, e) => {
                IdCard card = e.Card;
                Console.WriteLine("identity card " + card.Name + " " + card.IdNumber + ", born " +
                                  card.BirthYear + "-" + card.BirthMonth + "-" + card.BirthDay);
                if (card.Photo != null)
                {
                    File.WriteAllBytes(card.IdNumber + ".bmp", card.Photo.ToBmp());
                    Console.WriteLine("photo " + card.Photo.Width + "x" + card.Photo.Height + " saved as " + card.IdNumber + ".bmp");
                }
            };
            try
            {
                reader.Open();
            }
            catch (ReaderException error)
            {
                Console.Error.WriteLine("cannot open the reader: " + error.Message);
                return 1;
            }
            Console.WriteLine("reading cards; Enter ends");
            Console.ReadLine();
        }
        Console.WriteLine("closed");
        return 0;
    }
}
