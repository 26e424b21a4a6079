using System;

namespace ReaderDravik
{
    /// <summary>What went wrong, in <see cref="ReaderException.Code"/>.</summary>
    public enum ReaderErrorCode
    {
        /// <summary>The module did not load: it, or the image library kx it imports, is missing, or the file is no reader_dravik module.</summary>
        LoadFailed,
        /// <summary>No reader SDK (Lib160) beside the module.</summary>
        SdkMissing,
        /// <summary>The SDK did not load, or the device did not answer.</summary>
        OpenFailed,
        /// <summary>A worker did not start.</summary>
        StartFailed,
        /// <summary>Another <see cref="Reader"/> of this process is open: the module has one reader.</summary>
        Busy,
        /// <summary><see cref="Reader.Close"/> inside a handler, whose worker it would have to wait for.</summary>
        InCallback,
        /// <summary>A worker was still inside a handler when <see cref="Reader.Close"/> gave up; the reader stays open.</summary>
        CloseFailed,
        /// <summary>No identity card field of that selector.</summary>
        BadField,
        /// <summary>Code page 936 is not available to this runtime.</summary>
        NoCodePage936,
    }

    /// <summary>A failure of the reader; <see cref="Code"/> says which.</summary>
    public sealed class ReaderException : Exception
    {
        /// <summary>A failure of the given kind.</summary>
        public ReaderException(ReaderErrorCode code, string message) : base(message) { Code = code; }

        /// <summary>What went wrong.</summary>
        public ReaderErrorCode Code { get; private set; }
    }
}
