// Amounts in words: the receipts' examples and the edges of the groups,
// the unit word, the centavos and the digits beyond the twelfth.

#include "app/services/amount_in_words.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(AmountInWordsTest, SpellsReaisAndCentavos) {
    struct Case {
        double amount;
        const char* words;
    };
    const Case cases[] = {
        {0, "Zero"},
        {0.50, "Cinquenta Centavos"},
        {0.01, "Um Centavo"},
        {0.11, "Onze Centavos"},
        {1, "Um Real"},
        {1.50, "Um Real e Cinquenta Centavos"},
        {2, "Dois Reais"},
        {100, "Cem Reais"},
        {101, "Cento e Um Reais"},
        {110, "Cento e Dez Reais"},
        {101.50, "Cento e Um Reais e Cinquenta Centavos"},
        {119, "Cento e Dezenove Reais"},
        {999, "Novecentos e Noventa e Nove Reais"},
        {1000, "Um Mil Reais"},
        {1003, "Um Mil e Três Reais"},
        {1000000, "Um Milhão DE Reais"},
        {1001000, "Um Milhão, Um Mil Reais"},
        {2000000, "Dois Milhões DE Reais"},
        {2000000.25, "Dois Milhões DE Reais e Vinte e Cinco Centavos"},
        {1234567.89,
         "Um Milhão, Duzentos e Trinta e Quatro Mil, Quinhentos e Sessenta e Sete Reais e Oitenta e Nove Centavos"},
        {1234567.00, "Um Milhão, Duzentos e Trinta e Quatro Mil e Quinhentos e Sessenta e Sete Reais"},
        {1000000000, "Um Bilhão DE Reais"},
        {2000000001, "Dois Bilhões e Um Reais"},
        // The sign is dropped, and only +1 takes " Real".
        {-1, "Um Reais"},
        {-2.5, "Dois Reais e Cinquenta Centavos"},
        // Cents correctly rounded before spelling: 1.005 lies below the half.
        {1.005, "Um Real"},
        {0.125, "Treze Centavos"},
        {2.999, "Três Reais"},
        // From one trillion on only the twelve lowest digits are spelled.
        {1234000000005.0, "Duzentos e Trinta e Quatro Bilhões e Cinco Reais"},
        {1000000000000.0, "Zero"},
        {1000000000001.0, "Um Real"},
        {1e20, "Zero"},
    };
    for (const Case& c : cases) EXPECT_EQ(AmountInWords(c.amount).toStdString(), c.words) << c.amount;
}

TEST(AmountInWordsTest, HundredsOfOneGroup) {
    struct Case {
        const char* group;
        const char* words;
    };
    const Case cases[] = {{"000", ""},          {"001", "Um"},
                          {"010", "Dez"},       {"015", "Quinze"},
                          {"020", "Vinte"},     {"021", "Vinte e Um"},
                          {"100", "Cem"},       {"101", "Cento e Um"},
                          {"110", "Cento e Dez"}, {"200", "Duzentos"},
                          {"999", "Novecentos e Noventa e Nove"},
                          {"12", ""},           {"1a0", ""}};
    for (const Case& c : cases) EXPECT_EQ(HundredsInWords(c.group).toStdString(), c.words) << c.group;
}

}  // namespace
}  // namespace quarvel
