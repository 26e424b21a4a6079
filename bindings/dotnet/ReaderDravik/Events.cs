using System;

namespace ReaderDravik
{
    /// <summary>The kind of a card that <see cref="Reader.CardPresented"/> reports.</summary>
    public enum CardKind
    {
        /// <summary>An M1 card.</summary>
        M1 = 2,
        /// <summary>A 4442 memory card.</summary>
        Memory = 3,
        /// <summary>A CPU card, in either slot.</summary>
        Cpu = 4,
    }

    /// <summary>The identity card's fields, as the module's selectors 1 to 15.</summary>
    public enum IdField
    {
        /// <summary>The holder's name.</summary>
        Name = 1,
        /// <summary>The holder's sex.</summary>
        Sex,
        /// <summary>The holder's nation.</summary>
        Nation,
        /// <summary>The year of birth.</summary>
        BirthYear,
        /// <summary>The month of birth, without a leading zero ("1" for January).</summary>
        BirthMonth,
        /// <summary>The day of birth, without a leading zero.</summary>
        BirthDay,
        /// <summary>The holder's address.</summary>
        Address,
        /// <summary>The ID number.</summary>
        IdNumber,
        /// <summary>The issuing department.</summary>
        Department,
        /// <summary>The year the card became valid.</summary>
        StartYear,
        /// <summary>Its month, as stored ("01" for January).</summary>
        StartMonth,
        /// <summary>Its day, as stored.</summary>
        StartDay,
        /// <summary>The year the card expires; a long-term card's text for "long-term" instead.</summary>
        EndYear,
        /// <summary>Its month, as stored; empty for a long-term card.</summary>
        EndMonth,
        /// <summary>Its day, as stored; empty for a long-term card.</summary>
        EndDay,
    }

    /// <summary>A CPU, 4442 memory or M1 card, with what the reader told of it when it came.</summary>
    public sealed class CardEventArgs : EventArgs
    {
        internal CardEventArgs(CardKind kind, string id, string creditCardNumber)
        {
            Kind = kind;
            Id = id;
            CreditCardNumber = creditCardNumber;
        }

        /// <summary>What kind of card it is.</summary>
        public CardKind Kind { get; private set; }

        /// <summary>Its identifier in hex bytes ("3B 0A FF"), or null when the reader gave none.</summary>
        public string Id { get; private set; }

        /// <summary>A CPU card's credit card number, read when the card came; null for the other kinds, or when it has none.</summary>
        public string CreditCardNumber { get; private set; }

        /// <summary>The kind and the identifier.</summary>
        public override string ToString() { return Kind + " card " + Id; }
    }

    /// <summary>A magnetic stripe read.</summary>
    public sealed class SwipeEventArgs : EventArgs
    {
        internal SwipeEventArgs(string number) { Number = number; }

        /// <summary>Track 2's card number, or null when it held none.</summary>
        public string Number { get; private set; }

        /// <summary>The card number.</summary>
        public override string ToString() { return "swipe " + Number; }
    }

    /// <summary>An identity card read.</summary>
    public sealed class IdCardEventArgs : EventArgs
    {
        internal IdCardEventArgs(IdCard card) { Card = card; }

        /// <summary>The card, with every field and the photo.</summary>
        public IdCard Card { get; private set; }

        /// <summary>The card's fields, without the photo's pixels.</summary>
        public override string ToString() { return Card.ToString(); }
    }
}
