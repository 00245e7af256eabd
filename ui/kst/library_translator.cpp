/*
 * Keeps one process-wide pointer to a translator it does not own.
 */
#include "kst/library_translator.h"

namespace kst {
namespace {

translator* current = nullptr;

} // namespace

translator* library_translator()
{
    return current;
}

void set_library_translator(translator* texts)
{
    current = texts;
}

} // namespace kst
