/*
 * Runs pdftotext in its bounding-box mode and scans the markup it prints line by line: a page line
 * opens a new PdfPage, and each word line after it joins the page opened last. The edge helpers
 * then reduce a page's words to the outer bounds of its text.
 */
#pragma once
// What poppler's pdftotext finds in a PDF file: each page's size and its
// words with their boxes, in points from the sheet's top left.

#include "apps/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct PdfWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words;

    // The four edges dereference the iterator the search returns, so the page must hold at least
    // one word. They come from the words alone, not from the sheet's width and height.
    double left() const { return std::min_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.xMin < b.xMin; })->xMin; }
    double right() const { return std::max_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.xMax < b.xMax; })->xMax; }
    double top() const { return std::min_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.yMin < b.yMin; })->yMin; }
    double bottom() const { return std::max_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.yMax < b.yMax; })->yMax; }
};

// pdftotext's output goes through files in `scratch`.
inline std::vector<PdfPage> readPdfPages(const std::filesystem::path& pdf, const std::filesystem::path& scratch)
{
    const auto outcome = runProgram("pdftotext", {"-bbox", pdf.string(), "-"}, scratch);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<PdfPage> pages;
    static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    // The fifth group is copied as it stands in the markup, so a character written there as an
    // entity stays an entity in PdfWord::text.
    static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream lines(outcome.out);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, page))
            pages.push_back({std::stod(match[1]), std::stod(match[2]), {}});
        else if (std::regex_search(line, match, word) && !pages.empty())
            pages.back().words.push_back({match[5], std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4])});
    }
    return pages;
}
