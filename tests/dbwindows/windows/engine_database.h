// A database made by the engine for the window tests: one table "People"
// with a Name field and the stored layouts given, each an empty A4 page at
// 100% (support/form_database.h).
#pragma once

#include <string>
#include <vector>

#include "support/form_database.h"

using EngineLayout = FormLayout;

inline std::string make_engine_database(const char* leaf,
                                        const std::vector<EngineLayout>& layouts = {{300, "Form", 1}}) {
  FormDatabase d;
  d.path = std::string(QB_TEST_TMP) + "/" + leaf;
  d.fields = {{kTypeText, "Name"}};
  d.layouts = layouts;
  return write_form_database(d);
}

