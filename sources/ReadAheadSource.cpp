#include "ReadAheadSource.h"

#include <utility>

namespace {

// Asks for the cache line at Address for writing, so that the stores to it
// that follow find it owned by this processor. (GCC's __builtin_prefetch
// asks only to read, without -march, and the line then has to be taken over
// from the consumer's processor at the first store all the same; processors
// that predate PREFETCHW run it as a no-op.)
inline void PrefetchForWrite(const void* Address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(Address)));
#else
    __builtin_prefetch(Address, 1);
#endif
}

} // namespace

ReadAheadSource::ReadAheadSource(std::unique_ptr<ValueSource> Source) : FSource(std::move(Source))
{
    if (!FSource->CheapToRead())
        FReader = std::thread([this] { Read(); });
}

ReadAheadSource::~ReadAheadSource()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    if (FReader.joinable())
        FReader.join();
}

void ReadAheadSource::Read()
{
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FStop || FReady < BatchCount; });
            if (FStop)
                return;
        }
        // The consumer holds no batch beyond the FReady ones: this one is ours.
        Batch& batch = FBatches[FFillAt];
        batch.Last = false;
        batch.Error = nullptr;
        // Counted here and published once the batch is full: the consumer
        // reads the count of its own batch for every record it takes.
        std::size_t count = 0;
        try {
            if (batch.Records.empty())
                batch.Records.resize(BatchSize);
            while (count < BatchSize) {
                // The consumer read these records last: asking for them a few
                // records ahead overlaps their way back to this processor
                // (waiting for each one in turn cost more than the reading).
                if (count + PrefetchAhead < BatchSize)
                    PrefetchForWrite(&batch.Records[count + PrefetchAhead]);
                if (!FSource->Next(batch.Records[count]))
                    break;
                ++count;
            }
            batch.Last = count < BatchSize;
        } catch (...) {
            batch.Error = std::current_exception();
            batch.Last = true;
        }
        batch.Count = count;
        FFillAt = (FFillAt + 1) % BatchCount;
        {
            std::lock_guard lock(FMutex);
            ++FReady;
        }
        FChanged.notify_all();
        if (batch.Last)
            return;
    }
}

const Record* ReadAheadSource::TakeNext()
{
    if (!FReader.joinable()) {
        if (FEnded || !FSource->Next(FDirect)) {
            FEnded = true;
            return nullptr;
        }
        return &FDirect;
    }
    for (;;) {
        if (FEnded)
            return nullptr;
        if (!FHolding) {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FReady > 0; });
            FHolding = true;
            FTaken = 0;
        }
        Batch& batch = FBatches[FTakeAt];
        if (FTaken < batch.Count)
            return &batch.Records[FTaken++];
        if (batch.Last) {
            FEnded = true;
            if (batch.Error)
                std::rethrow_exception(batch.Error);
            return nullptr;
        }
        FHolding = false;
        FTakeAt = (FTakeAt + 1) % BatchCount;
        {
            std::lock_guard lock(FMutex);
            --FReady;
        }
        FChanged.notify_all();
    }
}
