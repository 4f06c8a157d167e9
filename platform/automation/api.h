#pragma once
// Classes shared across deliverables keep one vtable and type identity for the
// whole process, even though every deliverable hides its own symbols.
#define QUELLON_API __attribute__((visibility("default")))
#define QUELLON_EXPORT extern "C" __attribute__((visibility("default")))
