// Processor masks: one bit per processor, processor 0 in bit 0, over as many
// processors as a machine word has bits.

#include "layer.h"

#include <cerrno>

#include <sched.h>

namespace {

constexpr int mask_bits = sizeof(DWORD_PTR) * 8;

DWORD_PTR mask_of(const cpu_set_t &processors)
{
    DWORD_PTR mask = 0;
    for (int cpu = 0; cpu < mask_bits; ++cpu)
        if (CPU_ISSET(cpu, &processors))
            mask |= DWORD_PTR(1) << cpu;
    return mask;
}

bool processors_of(pid_t pid, DWORD_PTR &mask)
{
    cpu_set_t processors;
    if (sched_getaffinity(pid, sizeof processors, &processors) != 0)
        return fail(error_from_errno(errno));
    mask = mask_of(processors);
    return true;
}

}  // namespace

BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR *lpProcessAffinityMask,
                            DWORD_PTR *lpSystemAffinityMask)
{
    child_process *child = live_child(hProcess);
    if (!child || !processors_of(0, *lpSystemAffinityMask))
        return FALSE;
    if (child->state == child_process::running)
        return processors_of(child->pid, *lpProcessAffinityMask);

    // A held child is yet to start: with the launcher's mask, unless it was set.
    *lpProcessAffinityMask = child->narrowed ? mask_of(child->processors) : *lpSystemAffinityMask;
    return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE hProcess, DWORD_PTR dwProcessAffinityMask)
{
    child_process *child = live_child(hProcess);
    DWORD_PTR system_mask = 0;
    if (!child || !processors_of(0, system_mask))
        return FALSE;
    if (dwProcessAffinityMask == 0 || (dwProcessAffinityMask & ~system_mask))
        return fail(ERROR_INVALID_PARAMETER);
    // A held child starts with its mask, and every thread it starts inherits it.  A
    // running one may be starting threads while its threads are set one by one,
    // which could miss some: that is not provided.
    if (child->state != child_process::held)
        return fail(ERROR_NOT_SUPPORTED);

    CPU_ZERO(&child->processors);
    for (int cpu = 0; cpu < mask_bits; ++cpu)
        if (dwProcessAffinityMask >> cpu & 1)
            CPU_SET(cpu, &child->processors);
    child->narrowed = true;
    return TRUE;
}
