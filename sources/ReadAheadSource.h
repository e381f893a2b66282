// Reads a source ahead of its consumer on a thread of its own, so that
// reading (SQLite's steps, CSV parsing) and judging run at the same time.
#pragma once

#include "ValueSource.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Records pass from the reading thread to the consumer in a ring of a few
// batches, so memory stays bounded whatever the length of the input. An
// error the source raises reaches the consumer after the records read
// before it. Only the reading thread calls the wrapped source's Next; the
// consumer may call Describe, which reads only what the source's constructor
// set. A source that is cheap to read (CheapToRead) is read on the
// consumer's thread instead, one record at a time.
class ReadAheadSource {
public:
    explicit ReadAheadSource(std::unique_ptr<ValueSource> Source);
    // Stops the reading thread (after the batch it is filling) and waits for it.
    ~ReadAheadSource();
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    // The next record, valid until the next call; null after the last one.
    // Rethrows the source's error once the records before it are taken.
    const Record* Take()
    {
        if (FHolding && FTaken < FBatches[FTakeAt].Count)
            return &FBatches[FTakeAt].Records[FTaken++];
        return TakeNext();
    }
    std::string Describe() const { return FSource->Describe(); }

private:
    static constexpr std::size_t BatchSize = 8192;
    static constexpr std::size_t BatchCount = 4;
    static constexpr std::size_t PrefetchAhead = 8; // records the reading thread asks for ahead of the one it fills

    // A line of its own, so that filling one batch does not disturb the
    // consumer's reads of another.
    struct alignas(64) Batch {
        std::vector<Record> Records; // BatchSize records, made by the reading thread before it first fills them
        std::size_t Count = 0;     // records filled
        bool Last = false;         // no batch follows
        std::exception_ptr Error;  // raised by the source after the Count records
    };

    void Read();
    // Take beyond the records at hand: the next batch, or a record read directly.
    const Record* TakeNext();

    std::unique_ptr<ValueSource> FSource;
    std::array<Batch, BatchCount> FBatches;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FReady = 0;        // batches filled and not yet consumed; guarded by FMutex
    bool FStop = false;            // guarded by FMutex
    std::size_t FFillAt = 0;       // the reading thread's batch
    std::size_t FTakeAt = 0;       // the consumer's batch
    std::size_t FTaken = 0;        // records the consumer took from its batch
    bool FHolding = false;         // the consumer holds batch FTakeAt
    bool FEnded = false;           // the consumer saw the last record
    Record FDirect;                // the latest record of a source read without the thread
    std::thread FReader;           // started last, joined first; not started for a cheap source
};
