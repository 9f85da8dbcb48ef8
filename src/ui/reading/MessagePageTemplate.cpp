#include "ui/reading/MessagePageTemplate.h"

using namespace Qt::StringLiterals;

namespace qm::MessagePageTemplate {

namespace {

QString pixels(double size)
{
    return QString::asprintf("%.1f", size);
}

} // namespace

QString compose(const QString& body, double textSize)
{
    // Blink takes the first of the font families that is installed: on most
    // Linux desktops the generic sans-serif at the end.
    return uR"(<!DOCTYPE html>
<html>
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <style>
        html, body {
            overflow-y: hidden;
            overflow-x: auto;
        }
        body {
            font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
            font-size: %1px;
            line-height: 1.6;
            color: #333;
            padding: 16px;
            margin: 0;
            background-color: #ffffff;
        }
        img {
            max-width: 100%;
            height: auto;
        }
        pre {
            background-color: #f6f8fa;
            padding: 12px;
            border-radius: 6px;
            overflow-x: auto;
            font-size: %2px;
        }
        code {
            background-color: #f6f8fa;
            padding: 2px 6px;
            border-radius: 3px;
            font-size: %3px;
        }
        table {
            border-collapse: collapse;
            max-width: 100%;
        }
        table td, table th {
            padding: 8px;
        }
        a {
            color: #0969da;
            text-decoration: none;
        }
        a:hover {
            text-decoration: underline;
        }
        blockquote {
            border-left: 4px solid #ddd;
            margin: 16px 0;
            padding-left: 16px;
            color: #666;
        }
    </style>
</head>
<body>
)"_s.arg(pixels(textSize), pixels(textSize * 14 / 16), pixels(textSize * 13 / 16))
           + body + u"\n</body>\n</html>"_s;
}

} // namespace qm::MessagePageTemplate
