// The keep-alive worker and the logout: after the café login the worker
// re-sends pending handovers every cycle and runs a catalogue
// synchronisation every second cycle; after an offline login it probes the
// server until it answers and then tells the page ("cb-11"). A pass the
// server refuses for an unknown session is told to the page ("cb-9") and the
// session is logged in again before the pass is tried once more. The service
// manager starts it (StartKeepAlive) and stops it with the stop flag in its
// parts, whose signal wakes its waits at once.
#pragma once

struct KeepAliveParts;
struct WorkerParts;
class WorkerTask;

// The worker's body; returns when the stop flag rises, when the session is
// missing, or (offline) once the server answered.
void keep_alive_thread(const KeepAliveParts& run, WorkerTask& task);

// One reachability probe; true when the server sent any answer.
bool ProbeServer(const WorkerParts& parts);

// Hands the logout to the request pool when there is a session, and gives a
// pool worker a moment to send it. Host thread, at shut-down.
void Logout(const WorkerParts& parts);
