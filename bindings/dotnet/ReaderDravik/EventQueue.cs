using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;

namespace ReaderDravik
{
    // The events of one kind kept for its WaitFor...Async, each handed out
    // once. It keeps them from Open on, or only from the first wait, as the
    // Reader decides; at most a bound of them, the oldest going first. End
    // drops them and completes every wait with null.
    sealed class EventQueue<T> where T : class
    {
        readonly object gate = new object();
        readonly Queue<T> items = new Queue<T>();
        readonly LinkedList<TaskCompletionSource<T>> waiters = new LinkedList<TaskCompletionSource<T>>();
        bool accepting, keeping;
        int limit = 1;

        internal void Open(bool keep, int bound)
        {
            lock (gate)
            {
                items.Clear();
                accepting = true;
                keeping = keeping || keep;
                limit = bound < 1 ? 1 : bound;
            }
        }

        // On a worker's thread, inside its callback: the waits' continuations
        // run elsewhere (RunContinuationsAsynchronously).
        internal void Put(T item)
        {
            lock (gate)
            {
                if (!accepting || !keeping) return;
                while (waiters.Count > 0)
                {
                    var waiter = waiters.First.Value;
                    waiters.RemoveFirst();
                    if (waiter.TrySetResult(item)) return;  // else it was cancelled
                }
                items.Enqueue(item);
                while (items.Count > limit) items.Dequeue();
            }
        }

        internal Task<T> WaitAsync(CancellationToken cancel)
        {
            lock (gate)
            {
                keeping = true;
                if (items.Count > 0) return Task.FromResult(items.Dequeue());
                if (!accepting) return Task.FromResult<T>(null);
                var waiter = new TaskCompletionSource<T>(TaskCreationOptions.RunContinuationsAsynchronously);
                if (cancel.IsCancellationRequested)
                {
                    waiter.SetCanceled();
                    return waiter.Task;
                }
                var node = waiters.AddLast(waiter);
                if (cancel.CanBeCanceled)
                {
                    var registration = cancel.Register(() => {
                        lock (gate)
                        {
                            if (node.List != null) waiters.Remove(node);
                        }
                        waiter.TrySetCanceled();
                    });
                    waiter.Task.ContinueWith(_ => registration.Dispose(), TaskScheduler.Default);
                }
                return waiter.Task;
            }
        }

        internal void End()
        {
            List<TaskCompletionSource<T>> ended;
            lock (gate)
            {
                accepting = false;
                items.Clear();
                ended = new List<TaskCompletionSource<T>>(waiters);
                waiters.Clear();
            }
            foreach (var waiter in ended) waiter.TrySetResult(null);
        }
    }
}
