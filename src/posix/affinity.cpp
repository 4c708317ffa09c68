// Processor masks: one bit per processor, processor 0 in bit 0, over as many
// processors as a machine word has bits.

#include "layer.h"

#include <cerrno>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr int mask_bits = sizeof(DWORD_PTR) * 8;

}  // namespace

BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR *lpProcessAffinityMask,
                            DWORD_PTR *lpSystemAffinityMask)
{
    child_process *child = live_child(hProcess);
    if (!child)
        return FALSE;
    cpu_set_t processors;
    if (sched_getaffinity(child->pid, sizeof processors, &processors) != 0)
        return fail(error_from_errno(errno));

    DWORD_PTR mask = 0;
    for (int cpu = 0; cpu < mask_bits; ++cpu)
        if (CPU_ISSET(cpu, &processors))
            mask |= DWORD_PTR(1) << cpu;
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    *lpProcessAffinityMask = mask;
    *lpSystemAffinityMask =
        configured >= mask_bits ? ~DWORD_PTR(0) : (DWORD_PTR(1) << configured) - 1;
    return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE hProcess, DWORD_PTR dwProcessAffinityMask)
{
    child_process *child = live_child(hProcess);
    if (!child)
        return FALSE;
    if (dwProcessAffinityMask == 0)
        return fail(ERROR_INVALID_PARAMETER);
    // A held child has one thread, and every thread it starts inherits that thread's
    // mask.  A running child may be starting threads while its threads are set one
    // by one, which could miss some: that is not provided.
    if (child->held < 0)
        return fail(ERROR_NOT_SUPPORTED);

    cpu_set_t processors;
    CPU_ZERO(&processors);
    for (int cpu = 0; cpu < mask_bits; ++cpu)
        if (dwProcessAffinityMask >> cpu & 1)
            CPU_SET(cpu, &processors);
    // Fails with EINVAL, and changes nothing, when no processor in the mask may be used.
    if (sched_setaffinity(child->pid, sizeof processors, &processors) != 0)
        return fail(error_from_errno(errno));
    return TRUE;
}
