// Re-sending finished handovers the server has not accepted yet. Each
// procedure takes the upload lock of the parts, loads the pending
// records of its kind (oldest first), uploads them one by one and marks each
// accepted one sent; the first refusal or silence ends the run, so the
// server receives the records in id order. The keep-alive worker calls both
// every cycle; a handover worker calls its own after storing a section.
// Safe from any thread.
#pragma once

#include <atomic>

class CLocalDB;
struct WorkerParts;

// The result of the last upload tried; false when nothing was pending. A
// raised `stop` ends the run before the next record.
bool ResendWareWorkSections(const WorkerParts& parts, const std::atomic<bool>* stop = nullptr);
bool ResendMaterialWorkSections(const WorkerParts& parts,
                                const std::atomic<bool>* stop = nullptr);

// Whether the finished section `sectionId` still waits for the server (after
// a re-send, to tell the cashier). A store that cannot say is taken to have
// sent it, as a handover always reported before.
bool WareSectionWaits(CLocalDB& db, int sectionId);
bool MaterialSectionWaits(CLocalDB& db, int sectionId);
