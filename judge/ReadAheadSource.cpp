#include "ReadAheadSource.h"

#include <utility>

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
        batch.Count = 0;
        batch.Last = false;
        batch.Error = nullptr;
        try {
            while (batch.Count < BatchSize) {
                // The consumer read these records last: asking for them a few
                // records ahead overlaps their transfer back to this core
                // (waiting for each one in turn cost more than the reading).
                if (batch.Count + PrefetchAhead < BatchSize)
                    __builtin_prefetch(&batch.Records[batch.Count + PrefetchAhead], 1);
                if (!FSource->Next(batch.Records[batch.Count]))
                    break;
                ++batch.Count;
            }
            batch.Last = batch.Count < BatchSize;
        } catch (...) {
            batch.Error = std::current_exception();
            batch.Last = true;
        }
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
