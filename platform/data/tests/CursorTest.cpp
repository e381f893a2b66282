// The cursor is checked against a plain model: an index into a vector and two flags.
#include "data/DataSet.h"

#include "TableFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct CursorModel {
    int count = 0;
    int index = 0;
    bool bof = true;
    bool eof = true;

    void Open(int records)
    {
        count = records;
        index = 0;
        bof = true;
        eof = records == 0;
    }
    int MoveBy(int distance)
    {
        if (distance == 0 || (distance < 0 && bof) || (distance > 0 && eof))
            return 0;
        bof = eof = false;
        if (count == 0) {
            bof = eof = true;
            return 0;
        }
        int target = index + distance;
        if (target < 0) {
            target = 0;
            bof = true;
        } else if (target > count - 1) {
            target = count - 1;
            eof = true;
        }
        const int passed = target - index;
        index = target;
        return passed;
    }
    void First()
    {
        index = 0;
        bof = true;
        eof = count == 0;
    }
    void Last()
    {
        index = std::max(0, count - 1);
        eof = true;
        bof = count == 0;
    }
};

class CursorTest : public ::testing::TestWithParam<int>, public TableFixture {};

} // namespace

TEST_P(CursorTest, MovesAsThePlainModelDoes)
{
    const int records = GetParam();
    std::vector<std::optional<double>> values;
    for (int i = 0; i < records; ++i)
        values.push_back(100 + i);
    OpenWithValues(values);
    CursorModel model;
    model.Open(records);

    std::mt19937 random(static_cast<unsigned>(records) * 7919u + 1u);
    std::uniform_int_distribution<int> distance(-(records + 2), records + 2);
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (random() % 10) {
        case 0:
            table.First();
            model.First();
            break;
        case 1:
            table.Last();
            model.Last();
            break;
        default: {
            const int d = distance(random);
            ASSERT_EQ(table.MoveBy(d), model.MoveBy(d)) << "MoveBy(" << d << ")";
        }
        }
        ASSERT_EQ(table.Bof(), model.bof);
        ASSERT_EQ(table.Eof(), model.eof);
        ASSERT_EQ(table.RecNo(), records ? model.index + 1 : 0);
        if (records) {
            ASSERT_EQ(table.FieldByName("Value").AsFloat(), 100 + model.index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RecordCounts, CursorTest, ::testing::Values(0, 1, 2, 7),
                         [](const ::testing::TestParamInfo<int>& param) { return "records_" + std::to_string(param.param); });
