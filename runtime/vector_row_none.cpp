// Builds without LLVM (and 32-bit or Windows builds) have no vector tier;
// the render loop then takes the x86-64 or another backend.
#include "runtime/vector_row.h"

bool VectorTierAvailable() { return false; }
int VectorLanes() { return 1; }
VectorRow* MakeVectorRow(const DecodedProgram* const[kFormulaCount], bool) { return nullptr; }
void FreeVectorRow(VectorRow*) {}
bool VectorRowDraws(const VectorRow*) { return false; }
void RunVectorRow(const VectorRow*, FilterState*, int32_t, int32_t*) {}
