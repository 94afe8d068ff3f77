// The statement compiler: assignments, Dim, If, For, While, Repeat, Try,
// the commands and calls of scripts.
//
// Layouts of the control statements (jumps are inserted after their bodies
// are compiled):
//   If c Then a [Else b] EndIf   c, jump-if-not to b (or the end), a, [jump to the end, b]
//   While c ... EndWhile         c, jump-if-not to the end, body, jump back to c
//   Repeat ... Until c           body, c, jump-if-not back to the body
//   For v = a To b [Step s]      v = a, b, s (or the Boolean null), jump to the test, body,
//   ... Next                     advance v, test: end test of v, jump-if-not back to the body, drop 2
//   Try ... Except ... EndTry    begin Try (to the Except part), body, drop 5, jump to the end,
//                                Except part
// Assignments and calls stand between statement-start and statement-end
// instructions.
#pragma once

#include "fields/field_type.h"
#include "host/base/error.h"
#include "language/compiler/compile_context.h"

// Compiles statements while the current token begins one; returns at the
// first token that does not (an end word, Else, or anything unexpected),
// leaving it current.
Err statement_list(CompileContext* cx);

// The type named by the current token as a variable, parameter or result
// type: the type names, and Date and Time (Date), Interval and File.  False
// for any other token.
bool variable_type_word(const CompileContext* cx, FieldType* type);

// Declares one variable into *list from the current token (read in
// declaration mode): a new valid name ("ErVarDupName", "ErBadName1",
// "ErBadName2", "ErDupV"), "As" ("ErNoAs") and a type word
// ("ErBadVarType").  Leaves the type word current.
Err declare_variable(CompileContext* cx, Variable** list);

// The type a script Function returns (-1 for a Sub), as declared.
FieldType function_declared_type(const CodeBlock* function);
