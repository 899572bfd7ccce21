// Field references bound through AssignAO to real operators, as the
// expression tests bind them to fake ones: a table leaf answers to its table
// name, the second operator gives the names the first lacks, an operator
// that has written its result table is read from it, and an unknown
// qualifier is refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/expr_node.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::PassAO;

class BindingTest : public test::OperatorTest {};

TEST_P(BindingTest, AssignAOBindsToTheOperatorsResultFields) {
    auto t1 = Leaf("T1");
    auto t2 = Leaf("T2");
    t1->Open(true, nullptr, nullptr);
    t2->Open(true, nullptr, nullptr);
    t2->First();  // VALOR 10

    auto e = Condition("T1.CODIGO * 2 + VALOR < 19 AND NOME <> 'Carla'");
    e->AssignAO(t1.get(), t2.get(), nullptr);
    std::vector<bool> results;
    for (t1->First(); !t1->Eof(); t1->Next()) results.push_back(e->IsTrue());
    EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, false}));
    auto* valor = dynamic_cast<TVRDExprNodeField*>(e->Root->Operand(0)->Operand(0)->Operand(1));
    ASSERT_NE(valor, nullptr);
    EXPECT_EQ(valor->AO, t2.get());
    EXPECT_EQ(valor->AOFieldName, "VALOR");

    auto unknown = Condition("U.CODIGO = 1");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { unknown->AssignAO(t1.get(), nullptr, nullptr); }, &message), 30197);
    EXPECT_EQ(message, "Field 'U.CODIGO' not found - Native error: 30197");
}

TEST_P(BindingTest, AMaterialisedOperatorIsReadFromItsResultTable) {
    auto op = std::make_unique<PassAO>(Leaf("T1"));
    TVRDFields list = SelectList({{"", "CODIGO", "", ""}, {"", "B", "", ""}});
    op->SetSelectList(list, false);
    op->Open(true, nullptr, nullptr);
    ASSERT_EQ(op->Left, nullptr);
    auto e = Condition("CODIGO + B = 6");
    e->AssignAO(op.get(), nullptr, nullptr);
    std::vector<bool> results;
    for (op->First(); !op->Eof(); op->Next()) results.push_back(e->IsTrue());
    EXPECT_EQ(results, (std::vector<bool>{true, false, false, false, false}));
}

INSTANTIATE_TEST_SUITE_P(Storages, BindingTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
