// Placeholder bodies so callers link while the model is written; every block start fails.
#include "decode/PpmModel.h"

PpmMemory::PpmMemory() {}
void PpmMemory::Stop() {}
bool PpmModel::DecodeInit(PpmByteInput&, int&) { return false; }
int PpmModel::DecodeChar() { return -1; }
void PpmModel::CleanUp() {}
