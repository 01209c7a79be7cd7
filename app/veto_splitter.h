// A splitter whose handle asks before every move and stays put when refused.
#pragma once

#include <QSplitter>
#include <functional>

namespace app {

class VetoSplitter : public QSplitter {
public:
    // `canResize` gets the mouse position along the splitter (x when
    // horizontal, y when vertical) and says whether the handle may follow.
    VetoSplitter(Qt::Orientation orientation, QWidget* parent, std::function<bool(int)> canResize);

protected:
    QSplitterHandle* createHandle() override;

private:
    std::function<bool(int)> canResize_;
};

}  // namespace app
