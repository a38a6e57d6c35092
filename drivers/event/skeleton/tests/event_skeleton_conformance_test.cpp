/* The skeleton event device through the class's list. */
#include "test_event_conformance.h"

OVX_EVENT_CONFORMANCE(Skeleton, {"event_skeleton_conf", "", "its fast path takes nothing and counts nothing"});
