using System;
using System.Collections.Generic;
using System.Globalization;

namespace ReaderDravik
{
    /// <summary>
    /// An identity card as read. Each field is the module's text, or null when the card did not
    /// give it. The dates are <see cref="DateTime"/> values (their date part), or null when the
    /// parts make no date; a long-term card's <see cref="EndDate"/> is <see cref="LongTerm"/>, and
    /// its <see cref="EndYear"/>, <see cref="EndMonth"/> and <see cref="EndDay"/> are null.
    /// </summary>
    public sealed class IdCard
    {
        // What a card that is valid for good carries as its end date.
        const string LongTermText = "长期";

        /// <summary>The end date of a card that is valid for good: <see cref="DateTime.MaxValue"/>'s date.</summary>
        public static DateTime LongTerm { get { return DateTime.MaxValue.Date; } }

        internal IdCard(IDictionary<IdField, string> fields, Photo photo)
        {
            Func<IdField, string> field = f => { string text; return fields.TryGetValue(f, out text) ? text : null; };
            Name = field(IdField.Name);
            Sex = field(IdField.Sex);
            Nation = field(IdField.Nation);
            BirthYear = field(IdField.BirthYear);
            BirthMonth = field(IdField.BirthMonth);
            BirthDay = field(IdField.BirthDay);
            Address = field(IdField.Address);
            IdNumber = field(IdField.IdNumber);
            Department = field(IdField.Department);
            StartYear = field(IdField.StartYear);
            StartMonth = field(IdField.StartMonth);
            StartDay = field(IdField.StartDay);
            IsLongTerm = field(IdField.EndYear) == LongTermText;
            if (!IsLongTerm)
            {
                EndYear = field(IdField.EndYear);
                EndMonth = field(IdField.EndMonth);
                EndDay = field(IdField.EndDay);
            }
            BirthDate = DateOf(BirthYear, BirthMonth, BirthDay);
            StartDate = DateOf(StartYear, StartMonth, StartDay);
            EndDate = IsLongTerm ? LongTerm : DateOf(EndYear, EndMonth, EndDay);
            Photo = photo;
        }

        /// <summary>The holder's name.</summary>
        public string Name { get; private set; }
        /// <summary>The holder's sex.</summary>
        public string Sex { get; private set; }
        /// <summary>The holder's nation.</summary>
        public string Nation { get; private set; }
        /// <summary>The year of birth.</summary>
        public string BirthYear { get; private set; }
        /// <summary>The month of birth, without a leading zero ("1" for January).</summary>
        public string BirthMonth { get; private set; }
        /// <summary>The day of birth, without a leading zero.</summary>
        public string BirthDay { get; private set; }
        /// <summary>The holder's address.</summary>
        public string Address { get; private set; }
        /// <summary>The ID number.</summary>
        public string IdNumber { get; private set; }
        /// <summary>The issuing department.</summary>
        public string Department { get; private set; }
        /// <summary>The year the card became valid.</summary>
        public string StartYear { get; private set; }
        /// <summary>Its month, as stored ("01" for January).</summary>
        public string StartMonth { get; private set; }
        /// <summary>Its day, as stored.</summary>
        public string StartDay { get; private set; }
        /// <summary>The year the card expires; null for a long-term card.</summary>
        public string EndYear { get; private set; }
        /// <summary>Its month, as stored; null for a long-term card.</summary>
        public string EndMonth { get; private set; }
        /// <summary>Its day, as stored; null for a long-term card.</summary>
        public string EndDay { get; private set; }
        /// <summary>The date of birth, or null when its parts make no date.</summary>
        public DateTime? BirthDate { get; private set; }
        /// <summary>The date the card became valid, or null.</summary>
        public DateTime? StartDate { get; private set; }
        /// <summary>The date the card expires, <see cref="LongTerm"/> for a long-term card, or null.</summary>
        public DateTime? EndDate { get; private set; }
        /// <summary>True for a card that is valid for good.</summary>
        public bool IsLongTerm { get; private set; }
        /// <summary>The holder's photo, or null when the card gave none.</summary>
        public Photo Photo { get; private set; }

        static DateTime? DateOf(string year, string month, string day)
        {
            int y, m, d;
            const NumberStyles digits = NumberStyles.None;
            if (!int.TryParse(year, digits, CultureInfo.InvariantCulture, out y) ||
                !int.TryParse(month, digits, CultureInfo.InvariantCulture, out m) ||
                !int.TryParse(day, digits, CultureInfo.InvariantCulture, out d) ||
                y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DateTime.DaysInMonth(y, m))
                return null;
            return new DateTime(y, m, d);
        }

        static string Format(DateTime? date)
        {
            return date == null ? "-" : date.Value == LongTerm ? "long-term" : date.Value.ToString("yyyy-MM-dd", CultureInfo.InvariantCulture);
        }

        /// <summary>The fields and the dates for a log line; the photo as its size only.</summary>
        public override string ToString()
        {
            return "IdCard " + Name + " " + IdNumber + ", " + Sex + ", " + Nation + ", born " + Format(BirthDate) +
                   ", " + Address + ", " + Department + ", valid " + Format(StartDate) + " to " + Format(EndDate) +
                   ", " + (Photo == null ? "no photo" : Photo.ToString());
        }
    }
}
