// Fills the device trees, transfer and USB devices pages (3, 4 and 5) with content for
// the screenshots: two stand-in sticks behind stand-in board tools, a scan, a folder
// touched above and files below, one finished and one paused transfer, and the first
// stick's information.
#pragma once

#include <memory>

class FakeBoard;
class Widget;

class StorageDemo
{
public:
    StorageDemo();
    ~StorageDemo();

    // False when a step did not come about; the pages then show less.
    bool fill(Widget &window);

private:
    std::unique_ptr<FakeBoard> m_board;
};
