/*
 * Adjusts attribute weights one step at a time by comparing an example with the neighbour that
 * classified it. Init_attrib_weight must run before the first update. Similarity divides or
 * multiplies by these weights, and the floor of 1 keeps that division defined.
 */
#include "literal/weights.h"

#include <cmath>

#include "literal/neighbours.h"
#include "literal/similarity.h"

namespace qen {

void Init_attrib_weight(TExample_Base& EB) {
  for (TTAttribute& at : EB.attributes) at.weight = 1;
}

void Update_attrib_weight(TExample_Base& EB, const TTExample_Group& in,
                          long number, const std::string& classification) {
  // The position dates from when the neighbour list was built, so CD must not have been reordered
  // since.
  const TTExample_Group& cd =
      EB.CD[List_index(static_cast<std::size_t>(number), EB.CD.size())];
  // `classification` is a string, so this compares text, not addresses.
  const bool correct = classification == kCorrect;
  for (std::size_t k = 0; k < in.values.size(); ++k) {
    TTAttribute& at = EB.attributes[k];
    if (EB.is_decision[k] || at.Is_omitt()) continue;
    bool agree;
    if (at.Is_enum()) {
      agree = in.values[k] == cd.values[k];
    } else {
      const float c1 = Normalised(at, in.values[k]);
      const float c2 = Normalised(at, cd.values[k]);
      // With bounds 0 and 50, values 10 and 19 become 0.2 and 0.38 and agree.
      agree =
          std::fabs(static_cast<double>(c1) - static_cast<double>(c2)) <= 0.2;
    }
    if (agree == correct) {
      if (at.weight < 100) ++at.weight;
    } else {
      if (at.weight > 1) --at.weight;
    }
  }
}

void Save_attrib_weight(Sink& os, const TExample_Base& EB) {
  os.Write("\n-------Wykaz wag atrybutow bazy danych----------\n");
  for (const TTAttribute& at : EB.attributes) {
    os.Printf("Nazwa: %s\n", at.name.c_str());
    os.Printf("Waga: %d\n", at.weight);
  }
  os.Write("\n-----------------Koniec wykazu wag atrybutow----------------\n");
}

}  // namespace qen
