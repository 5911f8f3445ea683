/*
 * Hands back plain_decoding() whatever formats are asked for, starting no helper.
 */
#include "picture/confined/program_decoding.hpp"

#include "picture/codecs/plain_decoding.hpp"

namespace vitrine {

Decoding program_decoding(FormatSet) {
  return plain_decoding();
}

}  // namespace vitrine
