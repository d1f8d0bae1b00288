#include "engine/cryptengine.h"

// Both live for the whole process, zero-initialised before it runs: no list, no counter, and a
// context that refuses both directions until an operation keys it.
CryptEngine Engine;
AesContext EngineAesContext;
